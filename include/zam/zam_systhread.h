/*
 * Threads, mutexes, conditions, thread keys and critical regions: a thin
 * layer over POSIX threads.  Thread priorities run from -30 (the policy's
 * lowest) to 30 (its highest).
 */
#ifndef ZAM_SYSTHREAD_H
#define ZAM_SYSTHREAD_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

typedef void *t_systhread;
typedef void *t_systhread_mutex;
typedef void *t_systhread_cond;
typedef void *t_critical;
typedef unsigned long t_systhread_key;

enum { SYSTHREAD_MUTEX_NORMAL = 0, SYSTHREAD_MUTEX_ERRORCHECK = 1, SYSTHREAD_MUTEX_RECURSIVE = 2 };

/* Threads. */
ZAM_EXPORT void systhread_init(void);
ZAM_EXPORT long systhread_create(method entryproc, void *arg, long stacksize, long priority,
                                 long flags, t_systhread *thread);
ZAM_EXPORT long systhread_join(t_systhread thread, unsigned int *retval);
ZAM_EXPORT long systhread_detach(t_systhread thread);
ZAM_EXPORT void systhread_exit(long status);
ZAM_EXPORT long systhread_terminate(t_systhread thread);
ZAM_EXPORT t_systhread systhread_self(void);
/* ms > 0: sleeps ms milliseconds; ms <= 0: sleeps -ms microseconds. */
ZAM_EXPORT void systhread_sleep(long ms);
ZAM_EXPORT long systhread_setpriority(t_systhread thread, long priority);
ZAM_EXPORT long systhread_getpriority(t_systhread thread);
ZAM_EXPORT short systhread_ismainthread(void);
ZAM_EXPORT short systhread_istimerthread(void);

/* Mutexes: flags 2 recursive, else 1 error-checking, else normal. */
ZAM_EXPORT long systhread_mutex_new(t_systhread_mutex *pmutex, long flags);
ZAM_EXPORT long systhread_mutex_free(t_systhread_mutex mutex);
ZAM_EXPORT long systhread_mutex_lock(t_systhread_mutex mutex);
ZAM_EXPORT long systhread_mutex_unlock(t_systhread_mutex mutex);
ZAM_EXPORT long systhread_mutex_trylock(t_systhread_mutex mutex);
/* Locks the mutex stored through pmutex, making it first when none is. */
ZAM_EXPORT long systhread_mutex_newlock(t_systhread_mutex *pmutex, long flags);

/* Condition variables. */
ZAM_EXPORT long systhread_cond_new(t_systhread_cond *pcond, long flags);
ZAM_EXPORT long systhread_cond_free(t_systhread_cond cond);
ZAM_EXPORT long systhread_cond_wait(t_systhread_cond cond, t_systhread_mutex mutex);
ZAM_EXPORT long systhread_cond_signal(t_systhread_cond cond);
ZAM_EXPORT long systhread_cond_broadcast(t_systhread_cond cond);

/* Thread-specific keys (no destructor). */
ZAM_EXPORT long systhread_key_create(t_systhread_key *key, void (*destructor)(void *));
ZAM_EXPORT long systhread_key_delete(t_systhread_key key);
ZAM_EXPORT void *systhread_getspecific(t_systhread_key key);
ZAM_EXPORT long systhread_setspecific(t_systhread_key key, const void *value);

/* The two global regions, made at start-up. */
ZAM_EXPORT extern t_critical g_timer_critical;
ZAM_EXPORT extern t_critical g_clock_critical;

/* Critical regions: recursive locks; a null region (or -1) is the global
 * timer region. */
ZAM_EXPORT void critical_new(t_critical *region);
ZAM_EXPORT void critical_enter(t_critical region);
ZAM_EXPORT void critical_exit(t_critical region);
/* 0 when entered. */
ZAM_EXPORT t_zam_err critical_tryenter(t_critical region);
ZAM_EXPORT void critical_free(t_critical region);
ZAM_EXPORT void critical_debug_enter(void);
ZAM_EXPORT void critical_debug_exit(void);
ZAM_EXPORT void critical_print(void);

/* Stack limits of the main thread and of timer threads. */
ZAM_EXPORT void *systhread_getstackbase(void);
ZAM_EXPORT void systhread_mainstacksetup(void);
/* The slot index (1..63) or -1. */
ZAM_EXPORT long systhread_timerstacksetup(void);
ZAM_EXPORT void systhread_timerstackcleanup(long index);
/* 1 when the caller's stack is past its limit. */
ZAM_EXPORT short systhread_stackcheck(void);
/* 0 when the caller's stack position lies inside a registered slot. */
ZAM_EXPORT short systhread_stackcheckfast(void);

/* Exception hooks (empty). */
ZAM_EXPORT void sysexception_set(long flag);
ZAM_EXPORT long sysexception_save(void);
ZAM_EXPORT void sysexception_restore(long saved);
ZAM_EXPORT void *sysexception_currentthreadbuf(void);

/* Task-ID stack: a bounded stack of thread IDs. */
typedef struct _threadstack t_threadstack;
ZAM_EXPORT t_threadstack *threadstack_new(t_atom_long capacity);
/* Appends the calling thread's ID (nothing when full). */
ZAM_EXPORT void threadstack_push(t_threadstack *ts);
/* Removes the topmost entry of the calling thread's ID. */
ZAM_EXPORT void threadstack_pop(t_threadstack *ts);
/* The count; *id receives the last ID stored (null when empty). */
ZAM_EXPORT t_atom_long threadstack_top(t_threadstack *ts, t_systhread *id);
/* The count; *ids receives the ID array. */
ZAM_EXPORT t_atom_long threadstack_stack(t_threadstack *ts, t_systhread **ids);
ZAM_EXPORT void threadstack_free(t_threadstack *ts);

/* Loads the shared library "name" from the program's folder; 0 with the
 * library's handle in *bundle, or an error code with *bundle null. */
enum { SYSTHREAD_ERR_BUNDLE = -4960 };
ZAM_EXPORT t_zam_err LoadFrameworkBundle(const char *name, void **bundle);

ZAM_EXTERN_C_END
#endif
