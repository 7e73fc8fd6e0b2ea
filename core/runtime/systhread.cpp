// Threads, mutexes, conditions, thread keys, critical regions, stack limits,
// the task-ID stack and the loading of framework libraries, over POSIX
// threads.
#include "zam/zam_systhread.h"
#include "zam/zam_post.h"
#include "zam/zam_strutil.h"
#include "zam/zam_sysmem.h"
#include "core/runtime/systhread_internal.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Puts the kernel's threads, locks, per-thread values and stack checks on top of POSIX threads,
// handing out heap blocks and thread IDs as opaque handles. systhread_init runs on the main thread
// and records it, after which zam_startup creates the two global regions held here. Null or -1 as
// a region stands for g_timer_critical, so code can enter it without knowing its handle. Stack
// checks compare the current frame with limits that the main and timer threads publish in a shared
// slot table, written under a mutex and read through atomics.
t_critical g_timer_critical = nullptr;
t_critical g_clock_critical = nullptr;

namespace {

// --- Main thread, overdrive, interrupt level --------------------------------

pthread_t s_main_thread;
std::atomic<bool> s_main_recorded{false};
std::atomic<int> s_overdrive{0};
std::atomic<systhread_isrproc> s_isrproc{nullptr};

// The acquire load must come first: s_main_thread is a plain variable, written before the flag is
// released. Until systhread_init has run, the answer is false on every thread.
bool on_main_thread() {
    return s_main_recorded.load(std::memory_order_acquire) && pthread_equal(pthread_self(), s_main_thread);
}

// Serialises the lazy creation of mutexes.
pthread_mutex_t s_create_mutex = PTHREAD_MUTEX_INITIALIZER;

// Entries and exits counted by critical_debug_enter/exit.
std::atomic<long> s_isr_enter{0}, s_isr_exit{0}, s_event_enter{0}, s_event_exit{0};

// --- Stack limits -----------------------------------------------------------

constexpr uintptr_t kStackMargin = 20000;
// Slot 0 belongs to the main thread, so at most 63 timer threads can be registered at once.
constexpr long kStackSlots = 64;

// The stack range of one registered thread, from limit (low) to top (high), as stacks grow
// downwards. A zero thread marks the slot as free. When a slot is claimed, thread is stored last
// with release, so a reader that takes no lock and sees it set also sees the matching top and
// limit.
struct StackSlot {
    std::atomic<uintptr_t> thread;
    std::atomic<uintptr_t> top;
    std::atomic<uintptr_t> limit;
};

StackSlot s_stacks[kStackSlots];
// Upper bound for the scan in systhread_stackcheckfast: no used slot has a higher index, though
// the slot at this index may itself be empty.
std::atomic<long> s_stack_highest{0};
pthread_mutex_t s_stack_mutex = PTHREAD_MUTEX_INITIALIZER;
// A copy of slot 0's limit, so that systhread_stackcheck can read it without touching the table.
std::atomic<uintptr_t> s_main_limit{0};

// Holds the stack limit of a registered timer thread. A non-null value is also what marks the
// thread as a timer thread. The value is an address and owns nothing, hence no destructor.
pthread_key_t s_timer_key;
pthread_once_t s_timer_key_once = PTHREAD_ONCE_INIT;
bool s_timer_key_ok = false;

void make_timer_key() { s_timer_key_ok = pthread_key_create(&s_timer_key, nullptr) == 0; }

// Creates the key on first use from whichever thread comes first. False means that the key could
// not be made, and callers then act as if no timer thread were registered.
bool timer_key() {
    pthread_once(&s_timer_key_once, make_timer_key);
    return s_timer_key_ok;
}

// The frame of the function that uses it (inlined even without optimisation,
// so that it is never a frame of its own).
__attribute__((always_inline)) inline uintptr_t frame_address() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// The lowest address of the calling thread's stack, found once per thread.
// The thread's real bounds are used: the frame's address less the stack
// size would put the end past the real one by however deep the measuring
// frame already is.
thread_local uintptr_t t_stack_end = 0;

uintptr_t caller_stack_end(uintptr_t frame) {
    if (t_stack_end) return t_stack_end;
    uintptr_t end = 0;
    size_t size = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr = nullptr;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) end = reinterpret_cast<uintptr_t>(addr);
        pthread_attr_destroy(&attr);
    }
    // The reported bounds are dropped when they are absent or do not contain the frame. The end is
    // then estimated as the frame less the soft stack limit, or less 8 MiB when that limit is
    // unlimited or unreadable. The subtraction stops at 0 rather than wrapping round.
    if (!end || frame < end || frame - end > size) {
        size_t guess = 8u << 20;
        struct rlimit rl;
        if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) guess = rl.rlim_cur;
        end = frame > guess ? frame - guess : 0;
    }
    t_stack_end = end;
    return end;
}

// The margin keeps 20000 bytes in reserve, so that code which learns it is too deep still has
// stack to unwind or report with. A stack ending at address 1000000 gets the limit 1020000.
uintptr_t caller_stack_limit(uintptr_t frame) { return caller_stack_end(frame) + kStackMargin; }

// Must run on the main thread, because both the bounds and the thread ID are taken from the
// caller.
void record_main_stack(uintptr_t frame) {
    const uintptr_t limit = caller_stack_limit(frame);
    s_main_limit.store(limit, std::memory_order_release);
    pthread_mutex_lock(&s_stack_mutex);
    s_stacks[0].top.store(frame, std::memory_order_relaxed);
    s_stacks[0].limit.store(limit, std::memory_order_relaxed);
    s_stacks[0].thread.store(static_cast<uintptr_t>(pthread_self()), std::memory_order_release);
    pthread_mutex_unlock(&s_stack_mutex);
}

// --- Threads ----------------------------------------------------------------

struct StartRecord {
    method entry;
    void *arg;
    long priority;
};

// The record now belongs to the new thread. It is copied and freed before the entry runs, because
// an entry that leaves through systhread_exit does not come back here. Priority 0 skips the
// priority call and keeps what the thread started with.
void *thread_entry(void *p) {
    const StartRecord r = *static_cast<StartRecord *>(p);
    sysmem_freeptr(p);
    if (r.priority) systhread_setpriority(systhread_self(), r.priority);
    return r.entry(r.arg);
}

inline pthread_t as_pthread(t_systhread t) { return reinterpret_cast<pthread_t>(t); }

inline pthread_mutex_t *as_mutex(t_systhread_mutex m) { return static_cast<pthread_mutex_t *>(m); }

inline pthread_cond_t *as_cond(t_systhread_cond c) { return static_cast<pthread_cond_t *>(c); }

// Mutexes and conditions are both allocated as blocks of this size. The assertions stop the build
// if a platform's type outgrows the block, where the init call would write past its end.
constexpr size_t kLockBlock = 64;
static_assert(sizeof(pthread_mutex_t) <= kLockBlock, "a mutex fits its 64-byte block");
static_assert(sizeof(pthread_cond_t) <= kLockBlock, "a condition fits its 64-byte block");

// Before g_timer_critical exists this can still yield null. critical_enter and critical_exit then
// do nothing, and critical_tryenter returns EINVAL.
inline t_critical region_of(t_critical r) {
    return (!r || r == reinterpret_cast<t_critical>(static_cast<intptr_t>(-1))) ? g_timer_critical : r;
}

// --- Task-ID stack ----------------------------------------------------------

pthread_mutex_t s_threadstack_mutex = PTHREAD_MUTEX_INITIALIZER;

} // namespace

// ids is the head of a longer array that threadstack_new sizes to the capacity. Entries 0 to count
// - 1 are in use, the newest last, and count stays between 0 and capacity.
struct _threadstack {
    t_atom_long capacity;
    t_atom_long count;
    t_systhread ids[1];
};

extern "C" {

// --- Start-up ---------------------------------------------------------------

void systhread_init(void) {
    // Made early so that later stack checks find the key ready; the call is harmless when the key
    // already exists.
    timer_key();
    pthread_mutex_lock(&s_stack_mutex);
    for (StackSlot &s : s_stacks) {
        s.thread.store(0, std::memory_order_relaxed);
        s.top.store(0, std::memory_order_relaxed);
        s.limit.store(0, std::memory_order_relaxed);
    }
    s_stack_highest.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&s_stack_mutex);
    // Follows the clearing loop, which would otherwise wipe slot 0 again.
    record_main_stack(frame_address());
    s_main_thread = pthread_self();
    s_main_recorded.store(true, std::memory_order_release);
}

// --- Threads ----------------------------------------------------------------

long systhread_create(method entry, void *arg, long, long priority, long, t_systhread *thread) {
    // The unnamed parameters are ignored. With a non-null thread pointer the thread stays
    // joinable, and the caller must later join or detach it.
    if (!entry) return EINVAL;
    auto *r = static_cast<StartRecord *>(sysmem_newptr(sizeof(StartRecord)));
    if (!r) return -1;
    r->entry = entry;
    r->arg = arg;
    r->priority = priority;
    pthread_t t;
    const int err = pthread_create(&t, nullptr, thread_entry, r);
    // No thread was started to take over the record, so it is freed here.
    if (err) {
        sysmem_freeptr(r);
        return err;
    }
    if (thread)
        *thread = reinterpret_cast<t_systhread>(t);
    else
        pthread_detach(t); // nobody can join it: let it release itself
    return 0;
}

long systhread_join(t_systhread thread, unsigned int *retval) {
    if (!thread) return -1;
    void *res = nullptr;
    const int err = pthread_join(as_pthread(thread), &res);
    // The result is cut to its low 32 bits: a thread that ends with systhread_exit(-1) yields
    // 4294967295.
    if (!err && retval) *retval = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(res));
    return err;
}

long systhread_detach(t_systhread thread) {
    if (!thread) return -1;
    return pthread_detach(as_pthread(thread));
}

void systhread_exit(long status) { pthread_exit(reinterpret_cast<void *>(static_cast<intptr_t>(status))); }

long systhread_terminate(t_systhread) { return 0; }

t_systhread systhread_self(void) { return reinterpret_cast<t_systhread>(pthread_self()); }

// Positive values are milliseconds, negative ones microseconds, and 0 returns at once. -1500 gives
// 1500 microseconds, that is 0 s and 1500000 ns.
void systhread_sleep(long ms) {
    if (ms == 0) return;
    struct timespec ts;
    if (ms > 0) {
        ts.tv_sec = ms / 1000;
        ts.tv_nsec = (ms % 1000) * 1000000L;
    } else {
        // Negated as unsigned, because the most negative long has no positive counterpart and
        // would overflow.
        const unsigned long us = 0UL - static_cast<unsigned long>(ms);
        ts.tv_sec = static_cast<time_t>(us / 1000000UL);
        ts.tv_nsec = static_cast<long>((us % 1000000UL) * 1000UL);
    }
    // A signal can end the sleep early. The time left is written back to ts, so each retry sleeps
    // just the remainder.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

// Maps -30..30 linearly onto the range and drops the fraction. For 1..99, -30 gives 1, 0 gives 50
// and 30 gives 99, while 15 gives 74.5 and so 74. Values off the scale are clamped first.
int systhread_priority_toposix(long priority, int lowest, int highest) {
    if (priority < -30) priority = -30;
    if (priority > 30) priority = 30;
    const double x = static_cast<double>(priority + 30) / 60.0;
    return static_cast<int>(highest * x + lowest * (1.0 - x));
}

long systhread_priority_fromposix(int priority, int lowest, int highest) {
    // A policy without a range (Linux's default one: 0..0) has one priority:
    // the middle of the scale.
    if (highest == lowest) return 0;
    // The reverse mapping also drops the fraction, so a round trip can lose a step: 74 in 1..99
    // gives about 14.7, hence 14, where 15 went in.
    const double x = static_cast<double>(priority - lowest) / static_cast<double>(highest - lowest);
    return static_cast<long>(30.0 * x - 30.0 * (1.0 - x));
}

// Keeps the thread's policy and moves the priority within that policy's range. Under Linux's
// default policy the range is 0..0, so every priority maps to 0 and nothing changes.
long systhread_setpriority(t_systhread thread, long priority) {
    if (!thread) return -1;
    int policy = 0;
    struct sched_param param;
    int err = pthread_getschedparam(as_pthread(thread), &policy, &param);
    if (err) return err;
    const int lowest = sched_get_priority_min(policy);
    const int highest = sched_get_priority_max(policy);
    if (lowest < 0 || highest < 0) return errno ? errno : -1;
    param.sched_priority = systhread_priority_toposix(priority, lowest, highest);
    return pthread_setschedparam(as_pthread(thread), policy, &param);
}

// Failure also yields 0, which a caller cannot tell from the middle of the scale.
long systhread_getpriority(t_systhread thread) {
    if (!thread) return 0;
    int policy = 0;
    struct sched_param param;
    if (pthread_getschedparam(as_pthread(thread), &policy, &param)) return 0;
    const int lowest = sched_get_priority_min(policy);
    const int highest = sched_get_priority_max(policy);
    if (lowest < 0 || highest < 0) return 0;
    return systhread_priority_fromposix(param.sched_priority, lowest, highest);
}

short systhread_ismainthread(void) { return on_main_thread() ? 1 : 0; }

short systhread_istimerthread(void) {
    if (!timer_key()) return 0;
    return pthread_getspecific(s_timer_key) ? 1 : 0;
}

// --- Mutexes ----------------------------------------------------------------

long systhread_mutex_new(t_systhread_mutex *pm, long flags) {
    if (!pm) return -1;
    *pm = nullptr;
    auto *m = static_cast<pthread_mutex_t *>(sysmem_newptrclear(kLockBlock));
    if (!m) return -1;
    int err;
    // If both flags are given, recursive wins. With neither, the mutex has the default type and a
    // thread must not lock it twice.
    if (flags & (SYSTHREAD_MUTEX_RECURSIVE | SYSTHREAD_MUTEX_ERRORCHECK)) {
        pthread_mutexattr_t a;
        pthread_mutexattr_init(&a);
        pthread_mutexattr_settype(&a, (flags & SYSTHREAD_MUTEX_RECURSIVE) ? PTHREAD_MUTEX_RECURSIVE
                                                                          : PTHREAD_MUTEX_ERRORCHECK);
        err = pthread_mutex_init(m, &a);
        pthread_mutexattr_destroy(&a);
    } else {
        err = pthread_mutex_init(m, nullptr);
    }
    if (err) {
        sysmem_freeptr(m);
        return err;
    }
    *pm = m;
    return 0;
}

// The block is released even when destroy reports an error, so the handle is dead whatever the
// return value.
long systhread_mutex_free(t_systhread_mutex m) {
    if (!m) return -1;
    const int err = pthread_mutex_destroy(as_mutex(m));
    sysmem_freeptr(m);
    return err;
}

long systhread_mutex_lock(t_systhread_mutex m) { return m ? pthread_mutex_lock(as_mutex(m)) : EINVAL; }

long systhread_mutex_unlock(t_systhread_mutex m) { return m ? pthread_mutex_unlock(as_mutex(m)) : EINVAL; }

long systhread_mutex_trylock(t_systhread_mutex m) { return m ? pthread_mutex_trylock(as_mutex(m)) : EINVAL; }

// Locks *pm, creating the mutex on first use, so *pm must start out null. On success the caller
// holds the lock; if creation fails, nothing is held. The flags matter just to the call that
// creates the mutex.
long systhread_mutex_newlock(t_systhread_mutex *pm, long flags) {
    if (!pm) return -1;
    t_systhread_mutex m = __atomic_load_n(pm, __ATOMIC_ACQUIRE);
    if (!m) {
        pthread_mutex_lock(&s_create_mutex);
        // Looked at again under the lock: another thread may have created the mutex since the
        // first load, and a second one would replace a mutex already in use.
        m = __atomic_load_n(pm, __ATOMIC_ACQUIRE);
        if (!m) {
            t_systhread_mutex made = nullptr;
            const long err = systhread_mutex_new(&made, flags);
            if (err) {
                pthread_mutex_unlock(&s_create_mutex);
                return err;
            }
            __atomic_store_n(pm, made, __ATOMIC_RELEASE);
            m = made;
        }
        // Released before the wait for m, so that a long-held mutex does not hold up the creation
        // of others.
        pthread_mutex_unlock(&s_create_mutex);
    }
    return systhread_mutex_lock(m);
}

// --- Conditions -------------------------------------------------------------

long systhread_cond_new(t_systhread_cond *pc, long) {
    if (!pc) return -1;
    *pc = nullptr;
    auto *c = static_cast<pthread_cond_t *>(sysmem_newptrclear(kLockBlock));
    if (!c) return -1;
    const int err = pthread_cond_init(c, nullptr);
    if (err) {
        sysmem_freeptr(c);
        return err;
    }
    *pc = c;
    return 0;
}

long systhread_cond_free(t_systhread_cond c) {
    if (!c) return -1;
    const int err = pthread_cond_destroy(as_cond(c));
    sysmem_freeptr(c);
    return err;
}

// The caller must hold m, which is released during the wait and held again on return. POSIX allows
// wake-ups without a signal, so the awaited state has to be tested in a loop.
long systhread_cond_wait(t_systhread_cond c, t_systhread_mutex m) {
    if (!c || !m) return EINVAL;
    return pthread_cond_wait(as_cond(c), as_mutex(m));
}

long systhread_cond_signal(t_systhread_cond c) { return c ? pthread_cond_signal(as_cond(c)) : EINVAL; }

long systhread_cond_broadcast(t_systhread_cond c) { return c ? pthread_cond_broadcast(as_cond(c)) : EINVAL; }

// --- Keys -------------------------------------------------------------------

long systhread_key_create(t_systhread_key *key, void (*destructor)(void *)) {
    if (destructor) {
        error("systhread_key_create: destructor must be NULL!");
        return -1;
    }
    if (!key) return -1;
    pthread_key_t k;
    const int err = pthread_key_create(&k, nullptr);
    if (!err) *key = static_cast<t_systhread_key>(k);
    return err;
}

long systhread_key_delete(t_systhread_key key) { return pthread_key_delete(static_cast<pthread_key_t>(key)); }

void *systhread_getspecific(t_systhread_key key) { return pthread_getspecific(static_cast<pthread_key_t>(key)); }

long systhread_setspecific(t_systhread_key key, const void *value) {
    return pthread_setspecific(static_cast<pthread_key_t>(key), value);
}

// --- Critical regions -------------------------------------------------------

void critical_new(t_critical *r) {
    if (r) systhread_mutex_new(r, SYSTHREAD_MUTEX_RECURSIVE);
}

void critical_enter(t_critical r) {
    if (t_critical m = region_of(r)) pthread_mutex_lock(as_mutex(m));
}

void critical_exit(t_critical r) {
    if (t_critical m = region_of(r)) pthread_mutex_unlock(as_mutex(m));
}

// Returns 0 when the region was entered, and EBUSY when another thread holds it. Call
// critical_exit only after a 0.
t_zam_err critical_tryenter(t_critical r) {
    t_critical m = region_of(r);
    if (!m) return EINVAL;
    return pthread_mutex_trylock(as_mutex(m));
}

void critical_free(t_critical r) {
    // -1 names the global timer region and frees nothing.
    if (r && r != reinterpret_cast<t_critical>(static_cast<intptr_t>(-1))) systhread_mutex_free(r);
}

// Without an installed test this is false, and entries and exits count at event level.
static bool at_interrupt_level() {
    systhread_isrproc proc = s_isrproc.load(std::memory_order_acquire);
    return proc && proc();
}

// Counts an entry but takes no lock; critical_print shows the totals, where enter and exit should
// match.
void critical_debug_enter(void) {
    (at_interrupt_level() ? s_isr_enter : s_event_enter).fetch_add(1, std::memory_order_relaxed);
}

void critical_debug_exit(void) {
    (at_interrupt_level() ? s_isr_exit : s_event_exit).fetch_add(1, std::memory_order_relaxed);
}

void critical_print(void) {
    post("i-ent %ld i-ex %ld", s_isr_enter.load(), s_isr_exit.load());
    post("e-ent %ld e-ex %ld", s_event_enter.load(), s_event_exit.load());
}

void systhread_setoverdrive(int on) { s_overdrive.store(on ? 1 : 0, std::memory_order_release); }

int systhread_getoverdrive(void) { return s_overdrive.load(std::memory_order_acquire); }

void systhread_setisrproc(systhread_isrproc proc) { s_isrproc.store(proc, std::memory_order_release); }

// --- Stack limits -----------------------------------------------------------

void *systhread_getstackbase(void) { return reinterpret_cast<void *>(caller_stack_limit(frame_address())); }

void systhread_mainstacksetup(void) { record_main_stack(frame_address()); }

// Called on the timer thread itself. The key is set even when no slot is free, so
// systhread_stackcheck still works there, while systhread_stackcheckfast does not find the thread.
// The result is the index to hand to systhread_timerstackcleanup, or -1.
long systhread_timerstacksetup(void) {
    const uintptr_t frame = frame_address();
    const uintptr_t limit = caller_stack_limit(frame);
    if (timer_key()) pthread_setspecific(s_timer_key, reinterpret_cast<void *>(limit));
    long index = -1;
    pthread_mutex_lock(&s_stack_mutex);
    for (long i = 1; i < kStackSlots; ++i) {
        if (s_stacks[i].thread.load(std::memory_order_relaxed)) continue;
        s_stacks[i].top.store(frame, std::memory_order_relaxed);
        s_stacks[i].limit.store(limit, std::memory_order_relaxed);
        s_stacks[i].thread.store(static_cast<uintptr_t>(pthread_self()), std::memory_order_release);
        if (i > s_stack_highest.load(std::memory_order_relaxed)) s_stack_highest.store(i, std::memory_order_release);
        index = i;
        break;
    }
    pthread_mutex_unlock(&s_stack_mutex);
    if (index < 0) cpost("systhread_timerstacksetup: no slot available!\n");
    return index;
}

void systhread_timerstackcleanup(long index) {
    // Turns away the -1 of a failed setup, and slot 0, which stays with the main thread.
    if (index < 1 || index >= kStackSlots) return;
    pthread_mutex_lock(&s_stack_mutex);
    s_stacks[index].thread.store(0, std::memory_order_release);
    s_stacks[index].top.store(0, std::memory_order_relaxed);
    s_stacks[index].limit.store(0, std::memory_order_relaxed);
    // The bound drops by one step without looking for the next used slot. With 1, 2 and 3 in use,
    // freeing 2 and then 3 leaves it at 2, an empty slot that the scan skips.
    if (index == s_stack_highest.load(std::memory_order_relaxed))
        s_stack_highest.store(index - 1, std::memory_order_release);
    pthread_mutex_unlock(&s_stack_mutex);
}

// Returns 1 when the stack has grown below its limit, 0 while there is room.
short systhread_stackcheck(void) {
    const uintptr_t pos = frame_address();
    const bool main = on_main_thread();
    uintptr_t limit;
    void *registered = timer_key() ? pthread_getspecific(s_timer_key) : nullptr;
    // In overdrive a registered limit counts on any thread; otherwise the main thread is measured
    // by its own recorded limit even if it has registered.
    if (registered && (s_overdrive.load(std::memory_order_acquire) || !main))
        limit = reinterpret_cast<uintptr_t>(registered);
    else if (main)
        limit = s_main_limit.load(std::memory_order_acquire);
    else
        // A thread of its own (neither the main thread nor a registered timer
        // thread) is measured against its own stack, not the main thread's.
        limit = caller_stack_limit(pos);
    return pos < limit ? 1 : 0;
}

// Tests whether the frame lies in some registered range, without asking which thread is running.
// With limit 1020000 and top 2000000, 1500000 gives 0, while 1010000 and 2000100 give 1. An
// unregistered thread therefore gets 1 however much stack it has left.
short systhread_stackcheckfast(void) {
    const uintptr_t pos = frame_address();
    const long highest = s_stack_highest.load(std::memory_order_acquire);
    for (long i = 0; i <= highest && i < kStackSlots; ++i) {
        if (!s_stacks[i].thread.load(std::memory_order_acquire)) continue;
        if (pos >= s_stacks[i].limit.load(std::memory_order_relaxed) &&
            pos <= s_stacks[i].top.load(std::memory_order_relaxed))
            return 0;
    }
    return 1;
}

// --- Exception hooks --------------------------------------------------------

void sysexception_set(long) {}

long sysexception_save(void) { return 0; }

void sysexception_restore(long) {}

void *sysexception_currentthreadbuf(void) { return nullptr; }

// --- Task-ID stack ----------------------------------------------------------
// One mutex serialises every change, so that threads pushing and popping at
// once can neither lose an entry nor write past the capacity.

t_threadstack *threadstack_new(t_atom_long capacity) {
    if (capacity < 0) capacity = 0;
    // Room for at least one ID is allocated even at capacity 0. With 8-byte fields, capacity 4
    // takes 16 + 4 * 8 = 48 bytes.
    const size_t bytes = offsetof(t_threadstack, ids) + sizeof(t_systhread) * (capacity ? capacity : 1);
    auto *ts = static_cast<t_threadstack *>(sysmem_newptrclear(bytes));
    if (!ts) return nullptr;
    ts->capacity = capacity;
    ts->count = 0;
    return ts;
}

void threadstack_push(t_threadstack *ts) {
    if (!ts) return;
    pthread_mutex_lock(&s_threadstack_mutex);
    // A push onto a full stack is dropped without notice.
    if (ts->count < ts->capacity) ts->ids[ts->count++] = systhread_self();
    pthread_mutex_unlock(&s_threadstack_mutex);
}

// Removes the calling thread's newest entry, which need not be the last one. With A, B, A, C, a
// pop by A takes index 2 and moves C down, leaving A, B, C. A thread without an entry changes
// nothing.
void threadstack_pop(t_threadstack *ts) {
    if (!ts) return;
    const t_systhread self = systhread_self();
    pthread_mutex_lock(&s_threadstack_mutex);
    for (t_atom_long i = ts->count - 1; i >= 0; --i) {
        if (ts->ids[i] != self) continue;
        std::memmove(&ts->ids[i], &ts->ids[i + 1], sizeof(t_systhread) * static_cast<size_t>(ts->count - i - 1));
        --ts->count;
        break;
    }
    pthread_mutex_unlock(&s_threadstack_mutex);
}

// The return value is the number of entries; the newest ID goes out through id, null when the
// stack is empty.
t_atom_long threadstack_top(t_threadstack *ts, t_systhread *id) {
    if (!ts) {
        if (id) *id = nullptr;
        return 0;
    }
    pthread_mutex_lock(&s_threadstack_mutex);
    const t_atom_long count = ts->count;
    if (id) *id = count ? ts->ids[count - 1] : nullptr;
    pthread_mutex_unlock(&s_threadstack_mutex);
    return count;
}

t_atom_long threadstack_stack(t_threadstack *ts, t_systhread **ids) {
    if (!ts) {
        if (ids) *ids = nullptr;
        return 0;
    }
    pthread_mutex_lock(&s_threadstack_mutex);
    const t_atom_long count = ts->count;
    // This points into the live array, not to a copy. Once the mutex is released, other threads
    // may change the entries, and threadstack_free ends the pointer's life.
    if (ids) *ids = ts->ids;
    pthread_mutex_unlock(&s_threadstack_mutex);
    return count;
}

// Takes no lock, so no other thread may still be using the stack.
void threadstack_free(t_threadstack *ts) { sysmem_freeptr(ts); }

// --- Framework libraries ----------------------------------------------------

t_zam_err LoadFrameworkBundle(const char *name, void **bundle) {
    if (!bundle) {
        // The message itself begins with a percent sign, so it is passed as an argument and not as
        // the format.
        debug_printf("%s", "%MoreAssertQ failure: bundlePtr != nil");
        return SYSTHREAD_ERR_BUNDLE;
    }
    *bundle = nullptr;
    // Only a plain name in the program's folder: no path of any kind.
    if (!name || !*name || std::strchr(name, '/') || !std::strcmp(name, ".") || !std::strcmp(name, ".."))
        return SYSTHREAD_ERR_BUNDLE;
    char exe[PATH_MAX];
    // readlink adds no terminator; one byte is kept back for the zero written below.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return SYSTHREAD_ERR_BUNDLE;
    exe[n] = 0;
    char *slash = std::strrchr(exe, '/');
    if (!slash) return SYSTHREAD_ERR_BUNDLE;
    *slash = 0;
    std::string path = std::string(exe) + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return SYSTHREAD_ERR_BUNDLE;
    if (S_ISDIR(st.st_mode)) {
        // A bundle folder "Name.ext" holds its library "Name".
        std::string stem(name);
        const size_t dot = stem.rfind('.');
        // Just the last extension goes, and a leading dot is kept. For a program in /opt/app, the
        // folder "Audio.framework" leads to /opt/app/Audio.framework/Audio.
        if (dot != std::string::npos && dot > 0) stem.erase(dot);
        path += "/" + stem;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return SYSTHREAD_ERR_BUNDLE;
    } else if (!S_ISREG(st.st_mode)) {
        return SYSTHREAD_ERR_BUNDLE;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. RTLD_LOCAL keeps
    // the library's symbols out of the global scope, so they are looked up through the returned
    // handle.
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return SYSTHREAD_ERR_BUNDLE;
    *bundle = lib;
    return 0;
}
}
