/* Threads, mutexes, conditions, thread keys and critical regions. */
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

ZAM_EXPORT void systhread_init(void);
ZAM_EXPORT long systhread_create(method entryproc, void *arg, long stacksize, long priority,
                                 long flags, t_systhread *thread);
ZAM_EXPORT long systhread_join(t_systhread thread, unsigned int *retval);
ZAM_EXPORT t_systhread systhread_self(void);
ZAM_EXPORT void systhread_sleep(long ms);
ZAM_EXPORT short systhread_ismainthread(void);
ZAM_EXPORT short systhread_istimerthread(void);

ZAM_EXPORT long systhread_mutex_new(t_systhread_mutex *pmutex, long flags);
ZAM_EXPORT long systhread_mutex_free(t_systhread_mutex mutex);
ZAM_EXPORT long systhread_mutex_lock(t_systhread_mutex mutex);
ZAM_EXPORT long systhread_mutex_unlock(t_systhread_mutex mutex);
ZAM_EXPORT long systhread_mutex_trylock(t_systhread_mutex mutex);
ZAM_EXPORT long systhread_mutex_newlock(t_systhread_mutex *pmutex, long flags);

/* The two global regions, made at start-up. */
ZAM_EXPORT extern t_critical g_timer_critical;
ZAM_EXPORT extern t_critical g_clock_critical;

ZAM_EXPORT void critical_new(t_critical *region);
ZAM_EXPORT void critical_enter(t_critical region);
ZAM_EXPORT void critical_exit(t_critical region);
ZAM_EXPORT t_zam_err critical_tryenter(t_critical region);
ZAM_EXPORT void critical_free(t_critical region);

ZAM_EXTERN_C_END
#endif
