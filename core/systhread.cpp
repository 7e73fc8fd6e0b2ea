// Threads, mutexes and critical regions (provisional).
#include "zam/zam_systhread.h"
#include <pthread.h>
#include <unistd.h>
#include <cstdlib>
#include <ctime>

// Puts threads, mutexes and critical regions on top of pthreads. A critical region is a recursive
// mutex, and the region calls go through the mutex calls after region_of has picked the mutex. The
// timer region serves as the default, so it must be created before a region call relies on it.
t_critical g_timer_critical = nullptr;
t_critical g_clock_critical = nullptr;
static pthread_t s_main_thread;

extern "C" {
// Must run on the main thread, because systhread_ismainthread compares against the thread recorded
// here.
void systhread_init(void) { s_main_thread = pthread_self(); }
struct StartRec { method fn; void *arg; };
static void *thread_entry(void *p) {
    // Copies the record to this thread's stack and frees it before calling fn, so nothing leaks
    // however long fn runs or if it ends the thread itself.
    StartRec r = *static_cast<StartRec *>(p);
    std::free(p);
    return r.fn(r.arg);
}
long systhread_create(method fn, void *arg, long, long, long, t_systhread *thread) {
    auto *r = static_cast<StartRec *>(std::malloc(sizeof(StartRec)));
    if (!r) return -1;
    r->fn = fn; r->arg = arg;
    pthread_t t;
    int err = pthread_create(&t, nullptr, thread_entry, r);
    // No thread started, so thread_entry will not free the record.
    if (err) { std::free(r); return err; }
    if (thread) *thread = reinterpret_cast<t_systhread>(t);
    return 0;
}
long systhread_join(t_systhread thread, unsigned int *retval) {
    if (!thread) return -1;
    void *res = nullptr;
    int err = pthread_join(reinterpret_cast<pthread_t>(thread), &res);
    // Keeps only the low bits of the returned pointer that fit an unsigned int.
    if (!err && retval) *retval = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(res));
    return err;
}
t_systhread systhread_self(void) { return reinterpret_cast<t_systhread>(pthread_self()); }
// A negative value counts microseconds: 2 sleeps 2000 microseconds, -500 sleeps 500, and 0 returns
// at once.
void systhread_sleep(long ms) { if (ms > 0) usleep(ms * 1000); else if (ms < 0) usleep(-ms); }
short systhread_ismainthread(void) { return pthread_equal(pthread_self(), s_main_thread) ? 1 : 0; }
short systhread_istimerthread(void) { return 0; }
long systhread_mutex_new(t_systhread_mutex *pm, long flags) {
    auto *m = static_cast<pthread_mutex_t *>(std::calloc(1, 64));
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    // Bit 2 is tested first, so flags of 3 give a recursive mutex, not an error-checking one.
    if (flags & 2) pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    else if (flags & 1) pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ERRORCHECK);
    int err = pthread_mutex_init(m, &a);
    pthread_mutexattr_destroy(&a);
    *pm = m;
    return err;
}
long systhread_mutex_free(t_systhread_mutex m) {
    if (!m) return -1;
    pthread_mutex_destroy(static_cast<pthread_mutex_t *>(m));
    std::free(m);
    return 0;
}
long systhread_mutex_lock(t_systhread_mutex m) { return pthread_mutex_lock(static_cast<pthread_mutex_t *>(m)); }
long systhread_mutex_unlock(t_systhread_mutex m) { return pthread_mutex_unlock(static_cast<pthread_mutex_t *>(m)); }
long systhread_mutex_trylock(t_systhread_mutex m) { return pthread_mutex_trylock(static_cast<pthread_mutex_t *>(m)); }
static pthread_mutex_t s_create_lock = PTHREAD_MUTEX_INITIALIZER;
long systhread_mutex_newlock(t_systhread_mutex *pm, long flags) {
    if (!*pm) {
        pthread_mutex_lock(&s_create_lock);
        if (!*pm) systhread_mutex_new(pm, flags);
        pthread_mutex_unlock(&s_create_lock);
    }
    return systhread_mutex_lock(*pm);
}
// Recursive, so a thread already inside may enter again; it must exit as many times as it entered.
void critical_new(t_critical *r) { if (r) systhread_mutex_new(r, SYSTHREAD_MUTEX_RECURSIVE); }
// Null and -1 both stand for the timer region.
static t_critical region_of(t_critical r) {
    return (!r || r == reinterpret_cast<t_critical>(-1)) ? g_timer_critical : r;
}
void critical_enter(t_critical r) { systhread_mutex_lock(region_of(r)); }
void critical_exit(t_critical r) { systhread_mutex_unlock(region_of(r)); }
t_zam_err critical_tryenter(t_critical r) { return systhread_mutex_trylock(region_of(r)) ? -1 : 0; }
// Does not go through region_of, so null is ignored here rather than freeing the timer region.
void critical_free(t_critical r) { if (r) systhread_mutex_free(r); }
}
