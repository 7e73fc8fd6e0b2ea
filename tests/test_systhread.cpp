// Threads, mutexes, conditions, thread keys, critical regions, stack
// limits, the task-ID stack and framework loading.
#include "zam_test_support.h"

#include "core/runtime/systhread_internal.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The capture redirects stdout for the whole process, so text printed by threads that fn starts
// and joins is caught too. The flush pushes out what C stdio still buffers before the captured
// text is read.
template <class F>
std::string stdout_of(F fn) {
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Starts fn on a new thread through systhread_create.
struct Runner {
    // The new thread reads fn through the Runner's address, so a Runner must stay in place,
    // neither moved nor destroyed, until its thread has been joined.
    std::function<void *()> fn;
    t_systhread thread = nullptr;
    explicit Runner(std::function<void *()> f, long priority = 0) : fn(std::move(f)) {
        // The lambda captures nothing, so the plus sign turns it into a plain function pointer.
        // The object itself travels as the thread's argument and leads back to fn.
        auto entry = +[](void *self) -> void * { return static_cast<Runner *>(self)->fn(); };
        // The handle is stored by this call while the new thread may already be running, so fn
        // cannot count on reading thread itself.
        EXPECT_EQ(systhread_create(as_method(entry), this, 0, priority, 0, &thread), 0);
    }
    // Waits for the thread and gives its result, which arrives as an unsigned int although fn
    // returns a pointer. There is no destructor that joins, so each Runner needs one call of this
    // before it goes.
    unsigned int join() {
        unsigned int r = 0;
        EXPECT_EQ(systhread_join(thread, &r), 0);
        return r;
    }
};

// Returns only after fn has finished and its thread has been joined. Callers can therefore let fn
// write their locals by reference and read them afterwards without a lock.
void run_on_thread(std::function<void()> fn) {
    Runner r([&]() -> void * {
        fn();
        return nullptr;
    });
    r.join();
}

// A one-shot gate the test opens for threads waiting on it.
class Gate {
public:
    Gate() {
        systhread_mutex_new(&m_mutex, 0);
        systhread_cond_new(&m_cond, 0);
    }
    // Every waiter must have left wait() before this runs. The tests see to that by joining their
    // threads before the gate goes out of scope.
    ~Gate() {
        systhread_cond_free(m_cond);
        systhread_mutex_free(m_mutex);
    }
    // The flag is tested in a loop, so a wake-up without an open gate goes back to waiting, and a
    // thread that arrives after open() passes straight through.
    void wait() {
        systhread_mutex_lock(m_mutex);
        while (!m_open) systhread_cond_wait(m_cond, m_mutex);
        systhread_mutex_unlock(m_mutex);
    }
    void open() {
        systhread_mutex_lock(m_mutex);
        // Set under the mutex, so the change cannot fall between a waiter's test of the flag and
        // its going to sleep, which would lose the broadcast.
        m_open = true;
        systhread_cond_broadcast(m_cond);
        systhread_mutex_unlock(m_mutex);
    }

private:
    t_systhread_mutex m_mutex = nullptr;
    t_systhread_cond m_cond = nullptr;
    bool m_open = false;
};

// Waits until n is reached (threads arriving at a rendezvous).
void wait_for(std::atomic<int> &counter, int n) {
    while (counter.load() < n) systhread_sleep(-200);
}

// The address with all bits set, a second name for the timer region beside null. It is compared,
// not dereferenced.
const t_critical kGlobalAlias = reinterpret_cast<t_critical>(static_cast<intptr_t>(-1));

} // namespace

// --- Threads ----------------------------------------------------------------

TEST(SysthreadThreads, CreateRunsEntryAndJoinGivesItsResult) {
    Runner r([]() -> void * { return reinterpret_cast<void *>(static_cast<uintptr_t>(4242)); });
    EXPECT_EQ(r.join(), 4242u);

    // systhread_exit ends the thread inside fn, so the return below it is not reached and the join
    // must answer 77, not 0.
    Runner e([]() -> void * {
        systhread_exit(77);
        return nullptr;
    });
    EXPECT_EQ(e.join(), 77u);

    EXPECT_EQ(systhread_join(nullptr, nullptr), -1);
    EXPECT_EQ(systhread_detach(nullptr), -1);
    // The checks run on the main thread and the test has to get past this call, so terminating
    // oneself is expected to answer 0 and leave the caller running.
    EXPECT_EQ(systhread_terminate(systhread_self()), 0);
}

TEST(SysthreadThreads, MainThreadIsTheOneRecordedAtStartUp) {
    EXPECT_EQ(systhread_ismainthread(), 1);
    short on_other = -1;
    t_systhread other_self = nullptr, seen_self = nullptr;
    Runner r([&]() -> void * {
        on_other = systhread_ismainthread();
        seen_self = systhread_self();
        return nullptr;
    });
    // Read here, after the constructor has returned, because only then is the handle certain to be
    // stored. Inside the thread the same read would race with systhread_create.
    other_self = r.thread;
    r.join();
    EXPECT_EQ(on_other, 0);
    EXPECT_EQ(seen_self, other_self);
    EXPECT_NE(seen_self, systhread_self());
}

// Neither thread here can be joined, so the shared counter is the only sign that they ran.
TEST(SysthreadThreads, DetachedAndUnheldThreadsRunToTheirEnd) {
    std::atomic<int> ran{0};
    auto entry = +[](void *c) -> void * {
        static_cast<std::atomic<int> *>(c)->fetch_add(1);
        return nullptr;
    };
    t_systhread t = nullptr;
    ASSERT_EQ(systhread_create(as_method(entry), &ran, 0, 0, 0, &t), 0);
    EXPECT_EQ(systhread_detach(t), 0);
    // Without a place to put the thread it cannot be joined; it is started
    // detached so that its resources go when it ends.
    ASSERT_EQ(systhread_create(as_method(entry), &ran, 0, 0, 0, nullptr), 0);
    // Also keeps ran alive: both threads hold its address, and the test must not return before
    // each has added its one.
    wait_for(ran, 2);
    EXPECT_EQ(ran.load(), 2);
}

// A positive argument counts milliseconds and a negative one microseconds, so 5 must last at least
// 5000 us and -1500 at least 1500 us. Only the lower bound is checked, since a busy machine may
// sleep longer.
TEST(SysthreadThreads, SleepUnits) {
    using clock = std::chrono::steady_clock;
    struct Case {
        long arg;
        long at_least_us;
    };
    const Case cases[] = {{5, 5000}, {-500, 500}, {-1500, 1500}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        const auto t0 = clock::now();
        systhread_sleep(c.arg);
        const long us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - t0).count());
        EXPECT_GE(us, c.at_least_us);
    }
}

// --- Priorities -------------------------------------------------------------

TEST(SysthreadPriority, ScaleMapsOntoThePolicyRange) {
    // The scale runs from -30 to 30 and is spread evenly over lowest..highest. For 15 in 1..99
    // that is 1 + 45 * 98 / 60 = 74.5, cut to 74; for 0 in 1..98 it is 49.5, cut to 49.
    struct Case {
        long scale;
        int lowest, highest, posix;
    };
    const Case cases[] = {
        {-30, 1, 99, 1}, {30, 1, 99, 99}, {0, 1, 99, 50}, {0, 1, 98, 49}, // midpoint truncated
        {15, 1, 99, 74}, {-45, 1, 99, 1}, {45, 1, 99, 99},                 // out of range: clamped
        {-30, 0, 0, 0},  {30, 0, 0, 0},                                    // a policy without a range
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " in " << c.lowest << ".." << c.highest);
        EXPECT_EQ(systhread_priority_toposix(c.scale, c.lowest, c.highest), c.posix);
    }
    struct Back {
        int posix, lowest, highest;
        long scale;
    };
    // The way back also truncates, so a round trip can lose a step: 15 becomes 74 above, and 74
    // gives 73 * 60 / 98 - 30, about 14.7, which is cut to 14.
    const Back back[] = {
        {1, 1, 99, -30}, {99, 1, 99, 30}, {50, 1, 99, 0}, {74, 1, 99, 14},
        {0, 0, 0, 0}, // Linux's default policy: min = max = 0
    };
    for (const Back &b : back) {
        SCOPED_TRACE(testing::Message() << b.posix << " in " << b.lowest << ".." << b.highest);
        EXPECT_EQ(systhread_priority_fromposix(b.posix, b.lowest, b.highest), b.scale);
    }
}

TEST(SysthreadPriority, DefaultPolicyThreadsAnswerTheMiddle) {
    // -99 lies outside the scale, so a value the thread did not write would show.
    long got = -99, set_low = -99, set_high = -99;
    Runner r(
        [&]() -> void * {
            // Under the default policy the range is 0..0, so both ends of the scale are accepted
            // but land on the same priority, which reads back as 0, the middle.
            set_low = systhread_setpriority(systhread_self(), -30);
            set_high = systhread_setpriority(systhread_self(), 30);
            got = systhread_getpriority(systhread_self());
            return nullptr;
        },
        12); // started with a priority: set by the thread itself
    r.join();
    EXPECT_EQ(set_low, 0);
    EXPECT_EQ(set_high, 0);
    EXPECT_EQ(got, 0);
}

TEST(SysthreadPriority, RealTimePolicyFollowsTheScale) {
    // The limits come from the system instead of being written in, so the expectations hold
    // whatever range the policy has.
    const int lo = sched_get_priority_min(SCHED_RR), hi = sched_get_priority_max(SCHED_RR);
    bool permitted = true;
    long at_low = 0, at_high = 0;
    int posix_low = -1, posix_high = -1, posix_mid = -1;
    run_on_thread([&] {
        struct sched_param p;
        p.sched_priority = lo;
        // The thread must be under the real-time policy before the scale can have an effect.
        // Changing to it usually needs a privilege, and a refusal is only noted here.
        if (pthread_setschedparam(pthread_self(), SCHED_RR, &p) != 0) {
            permitted = false;
            return;
        }
        int policy = 0;
        systhread_setpriority(systhread_self(), -30);
        at_low = systhread_getpriority(systhread_self());
        // The priority is also read straight from pthread, so a fault shared by the setter and
        // getter of this library could not hide itself.
        pthread_getschedparam(pthread_self(), &policy, &p);
        posix_low = p.sched_priority;
        systhread_setpriority(systhread_self(), 30);
        at_high = systhread_getpriority(systhread_self());
        pthread_getschedparam(pthread_self(), &policy, &p);
        posix_high = p.sched_priority;
        systhread_setpriority(systhread_self(), 0);
        pthread_getschedparam(pthread_self(), &policy, &p);
        posix_mid = p.sched_priority;
    });
    // Skipping is done here and not in the thread, because GTEST_SKIP returns from the function it
    // stands in and would leave only the lambda.
    if (!permitted) GTEST_SKIP() << "no permission for the real-time policy here";
    EXPECT_EQ(posix_low, lo);
    EXPECT_EQ(posix_high, hi);
    EXPECT_EQ(at_low, -30);
    EXPECT_EQ(at_high, 30);
    // Scale 0 is the truncated midpoint: with limits 1 and 99 it is 50.
    EXPECT_EQ(posix_mid, (lo + hi) / 2);
}

// --- Mutexes ----------------------------------------------------------------

TEST(SysthreadMutex, KindsBehaveAsAsked) {
    t_systhread_mutex normal = nullptr, check = nullptr, rec = nullptr;
    ASSERT_EQ(systhread_mutex_new(&normal, SYSTHREAD_MUTEX_NORMAL), 0);
    ASSERT_EQ(systhread_mutex_new(&check, SYSTHREAD_MUTEX_ERRORCHECK), 0);
    // Both kind bits are set on purpose, to find out which one decides.
    ASSERT_EQ(systhread_mutex_new(&rec, SYSTHREAD_MUTEX_RECURSIVE | SYSTHREAD_MUTEX_ERRORCHECK), 0);

    // Error-checking: a second lock by the owner and an unlock by another
    // thread are refused.
    EXPECT_EQ(systhread_mutex_lock(check), 0);
    // An ordinary mutex would block here for ever; the error-checking kind answers with a code and
    // stays locked once, so the single unlock below frees it.
    EXPECT_EQ(systhread_mutex_lock(check), EDEADLK);
    long foreign_unlock = 0;
    run_on_thread([&] { foreign_unlock = systhread_mutex_unlock(check); });
    EXPECT_EQ(foreign_unlock, EPERM);
    EXPECT_EQ(systhread_mutex_unlock(check), 0);

    // Recursive (bit 2 wins over bit 1): the owner locks twice and the mutex
    // is free for others only after two unlocks.
    EXPECT_EQ(systhread_mutex_lock(rec), 0);
    EXPECT_EQ(systhread_mutex_trylock(rec), 0);
    long other = 0;
    // The attempt has to come from another thread, since the owner of a recursive mutex would get
    // in again.
    run_on_thread([&] { other = systhread_mutex_trylock(rec); });
    EXPECT_EQ(other, EBUSY);
    EXPECT_EQ(systhread_mutex_unlock(rec), 0);
    // One of two locks has been given back, so the owner still holds it.
    run_on_thread([&] { other = systhread_mutex_trylock(rec); });
    EXPECT_EQ(other, EBUSY);
    EXPECT_EQ(systhread_mutex_unlock(rec), 0);
    run_on_thread([&] {
        other = systhread_mutex_trylock(rec);
        // A successful trylock makes this thread the owner, and only it can release the mutex.
        // Ending without the unlock would leave it locked when it is freed below.
        if (!other) systhread_mutex_unlock(rec);
    });
    EXPECT_EQ(other, 0);

    // Normal: trylock by the owner is busy.
    EXPECT_EQ(systhread_mutex_lock(normal), 0);
    EXPECT_EQ(systhread_mutex_trylock(normal), EBUSY);
    EXPECT_EQ(systhread_mutex_unlock(normal), 0);

    EXPECT_EQ(systhread_mutex_free(normal), 0);
    EXPECT_EQ(systhread_mutex_free(check), 0);
    EXPECT_EQ(systhread_mutex_free(rec), 0);
    EXPECT_EQ(systhread_mutex_free(nullptr), -1);
    EXPECT_EQ(systhread_mutex_new(nullptr, 0), -1);
    EXPECT_NE(systhread_mutex_lock(nullptr), 0);
    EXPECT_NE(systhread_mutex_unlock(nullptr), 0);
}

// Six threads each add 20000, so the total must be 120000; any smaller number means two threads
// were inside the lock together.
TEST(SysthreadMutex, MutualExclusionAcrossThreads) {
    t_systhread_mutex m = nullptr;
    ASSERT_EQ(systhread_mutex_new(&m, 0), 0);
    long counter = 0;
    const int threads = 6, rounds = 20000;
    std::vector<Runner *> runners;
    for (int i = 0; i < threads; ++i)
        runners.push_back(new Runner([&]() -> void * {
            for (int k = 0; k < rounds; ++k) {
                systhread_mutex_lock(m);
                // Reading and writing in separate steps widens the gap in which an update would be
                // lost if the mutex failed to exclude.
                const long v = counter;
                counter = v + 1;
                systhread_mutex_unlock(m);
            }
            return nullptr;
        }));
    for (Runner *r : runners) {
        r->join();
        delete r;
    }
    EXPECT_EQ(counter, static_cast<long>(threads) * rounds);
    systhread_mutex_free(m);
}

// systhread_mutex_newlock makes the mutex if the pointer is still null and then locks it. Should
// two threads each make one, they would hold different mutexes and both be inside, which
// max_inside would show as 2.
TEST(SysthreadMutex, NewlockMakesOneMutexForRacingThreads) {
    // The race to create happens once per null pointer, so each round starts with a fresh one to
    // give it another chance.
    for (int round = 0; round < 20; ++round) {
        t_systhread_mutex shared = nullptr;
        std::atomic<int> ready{0};
        Gate go;
        // Plain variables: the mutex under test is their only guard, and the joins make the final
        // values visible to the main thread.
        long inside = 0, max_inside = 0, entries = 0;
        std::vector<Runner *> runners;
        for (int i = 0; i < 8; ++i)
            runners.push_back(new Runner([&]() -> void * {
                ready.fetch_add(1);
                go.wait();
                for (int k = 0; k < 50; ++k) {
                    EXPECT_EQ(systhread_mutex_newlock(&shared, SYSTHREAD_MUTEX_NORMAL), 0);
                    ++inside;
                    if (inside > max_inside) max_inside = inside;
                    ++entries;
                    --inside;
                    systhread_mutex_unlock(shared);
                }
                return nullptr;
            }));
        // All eight threads are started and counted before the gate opens, so that their first
        // calls come close together. One that has counted but not yet reached the gate finds it
        // open.
        wait_for(ready, 8);
        go.open();
        for (Runner *r : runners) {
            r->join();
            delete r;
        }
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(max_inside, 1);
        // No round of a thread may be dropped: 8 threads times 50 entries is 400.
        EXPECT_EQ(entries, 8 * 50);
        systhread_mutex_free(shared);
    }
}

// --- Conditions and keys ----------------------------------------------------

TEST(SysthreadCond, SignalWakesAWaiterAndBroadcastWakesAll) {
    t_systhread_mutex m = nullptr;
    t_systhread_cond c = nullptr;
    ASSERT_EQ(systhread_mutex_new(&m, 0), 0);
    ASSERT_EQ(systhread_cond_new(&c, 0), 0);
    int tickets = 0, served = 0;
    std::atomic<int> waiting{0};
    std::vector<Runner *> runners;
    for (int i = 0; i < 4; ++i)
        runners.push_back(new Runner([&]() -> void * {
            systhread_mutex_lock(m);
            // Counted while holding m, which the thread gives up only inside the wait. Once the
            // count is 4 and the main thread gets m, all four are therefore truly waiting and no
            // signal can be missed.
            waiting.fetch_add(1);
            while (tickets == 0) systhread_cond_wait(c, m);
            --tickets;
            ++served;
            systhread_mutex_unlock(m);
            return nullptr;
        }));
    wait_for(waiting, 4);
    systhread_mutex_lock(m);
    // One ticket for one signal: even if more threads woke, the others would find none left and
    // wait again, so served stops at 1.
    tickets = 1;
    systhread_cond_signal(c);
    systhread_mutex_unlock(m);
    // served is an ordinary int, so each look at it takes the mutex. The second half may start
    // only when the first ticket is used up, or setting tickets to 3 could overwrite it.
    for (;;) {
        systhread_mutex_lock(m);
        const int s = served;
        systhread_mutex_unlock(m);
        if (s == 1) break;
        systhread_sleep(-100);
    }
    systhread_mutex_lock(m);
    // Three waiters remain and a single broadcast must release them all; if one slept on, the
    // joins below would hang.
    tickets = 3;
    systhread_cond_broadcast(c);
    systhread_mutex_unlock(m);
    for (Runner *r : runners) {
        r->join();
        delete r;
    }
    EXPECT_EQ(served, 4);
    EXPECT_EQ(tickets, 0);
    EXPECT_EQ(systhread_cond_free(c), 0);
    systhread_mutex_free(m);
    EXPECT_EQ(systhread_cond_new(nullptr, 0), -1);
    EXPECT_EQ(systhread_cond_free(nullptr), -1);
}

TEST(SysthreadKeys, DestructorIsRefusedAndValuesArePerThread) {
    PostCapture posts;
    t_systhread_key key = 0;
    // Does nothing, since only its being non-null matters: a key with a destructor is refused and
    // a message is posted.
    auto destructor = +[](void *) {};
    EXPECT_EQ(systhread_key_create(&key, destructor), -1);
    EXPECT_TRUE(posts.has("systhread_key_create: destructor must be NULL!", 1)) << posts.dump();
    EXPECT_EQ(systhread_key_create(nullptr, nullptr), -1);

    ASSERT_EQ(systhread_key_create(&key, nullptr), 0);
    int mine = 1, theirs = 2;
    EXPECT_EQ(systhread_setspecific(key, &mine), 0);
    // Starts as a non-null pointer, so the null expected later can only have come from the lookup
    // in a thread that had set no value yet.
    void *seen_before = reinterpret_cast<void *>(1), *seen_after = nullptr;
    run_on_thread([&] {
        seen_before = systhread_getspecific(key);
        systhread_setspecific(key, &theirs);
        seen_after = systhread_getspecific(key);
    });
    EXPECT_EQ(seen_before, nullptr);
    EXPECT_EQ(seen_after, &theirs);
    EXPECT_EQ(systhread_getspecific(key), &mine);
    EXPECT_EQ(systhread_key_delete(key), 0);
}

// --- Critical regions -------------------------------------------------------

TEST(SysthreadCritical, GlobalRegionsExist) {
    EXPECT_NE(g_timer_critical, nullptr);
    EXPECT_NE(g_clock_critical, nullptr);
    EXPECT_NE(g_timer_critical, g_clock_critical);
}

TEST(SysthreadCritical, NullAndMinusOneMeanTheTimerRegion) {
    // Three names for one region. Each is entered by name and then tested from another thread
    // through the region's real address.
    const t_critical names[] = {nullptr, kGlobalAlias, g_timer_critical};
    for (t_critical name : names) {
        SCOPED_TRACE(name);
        critical_enter(name);
        critical_enter(name); // re-entrant on one thread
        // Both start at the opposite of the expected answer, so a call that did not happen fails
        // the test.
        t_zam_err timer = 0, clock = -1;
        run_on_thread([&] {
            // Tried from a second thread, because the region lets its owner in again. The clock
            // region is tried as well, to show that holding one leaves the other free.
            timer = critical_tryenter(g_timer_critical);
            clock = critical_tryenter(g_clock_critical);
            if (!clock) critical_exit(g_clock_critical);
        });
        EXPECT_NE(timer, 0);
        EXPECT_EQ(clock, 0);
        critical_exit(name);
        run_on_thread([&] { timer = critical_tryenter(nullptr); });
        EXPECT_NE(timer, 0); // entered twice, left once
        critical_exit(name);
        // After the second exit the region is free, and the thread that gets in must leave it
        // itself or the next name in the loop would find it taken.
        run_on_thread([&] {
            timer = critical_tryenter(nullptr);
            if (!timer) critical_exit(nullptr);
        });
        EXPECT_EQ(timer, 0);
    }
}

TEST(SysthreadCritical, OwnRegionsExcludeAcrossThreads) {
    t_critical r = nullptr;
    critical_new(&r);
    ASSERT_NE(r, nullptr);
    critical_new(nullptr); // nothing to store into
    long counter = 0;
    std::vector<Runner *> runners;
    for (int i = 0; i < 4; ++i)
        runners.push_back(new Runner([&]() -> void * {
            for (int k = 0; k < 10000; ++k) {
                critical_enter(r);
                // Entered twice on purpose: the count must survive nesting, and the region may
                // open to others only after the second exit.
                critical_enter(r);
                const long v = counter;
                counter = v + 1;
                critical_exit(r);
                critical_exit(r);
            }
            return nullptr;
        }));
    for (Runner *x : runners) {
        x->join();
        delete x;
    }
    EXPECT_EQ(counter, 40000);
    critical_free(r);
    critical_free(nullptr);
    critical_free(kGlobalAlias); // names the global region: frees nothing
    // The timer region must still work after both of its aliases were passed to critical_free.
    EXPECT_EQ(critical_tryenter(nullptr), 0);
    critical_exit(nullptr);
}

TEST(SysthreadCritical, DebugCountersByLevel) {
    // Reads the four counters back from the text critical_print posts, in the order i-ent, i-ex,
    // e-ent, e-ex.
    auto counters = [] {
        PostCapture posts;
        critical_print();
        // A line that is not found leaves its pair at -1, which the check for negative values
        // below catches.
        long v[4] = {-1, -1, -1, -1};
        for (const auto &e : posts.entries()) {
            if (e.text.rfind("i-ent ", 0) == 0)
                std::sscanf(e.text.c_str(), "i-ent %ld i-ex %ld", &v[0], &v[1]);
            else if (e.text.rfind("e-ent ", 0) == 0)
                std::sscanf(e.text.c_str(), "e-ent %ld e-ex %ld", &v[2], &v[3]);
        }
        return std::vector<long>(v, v + 4);
    };
    // The counters may already have been moved by earlier code, so only the differences from this
    // reading are compared.
    const std::vector<long> start = counters();
    for (long v : start) ASSERT_GE(v, 0);
    critical_debug_enter();
    critical_debug_enter();
    critical_debug_exit();
    // From here the calls count in the i- pair instead of the e- pair. Before it there were two
    // enters and one exit (e-ent 2, e-ex 1); after it come one enter and two exits (i-ent 1, i-ex
    // 2).
    systhread_setisrproc(+[]() -> short { return 1; });
    critical_debug_enter();
    critical_debug_exit();
    critical_debug_exit();
    // The procedure is process-wide, so it must be taken away again or later tests would seem to
    // run at interrupt level.
    systhread_setisrproc(nullptr);
    const std::vector<long> end = counters();
    EXPECT_EQ(end[0] - start[0], 1);
    EXPECT_EQ(end[1] - start[1], 2);
    EXPECT_EQ(end[2] - start[2], 2);
    EXPECT_EQ(end[3] - start[3], 1);
}

// --- Stack limits -----------------------------------------------------------

namespace {
// The lowest address of the calling thread's stack.
uintptr_t real_stack_end() {
    pthread_attr_t a;
    void *addr = nullptr;
    size_t size = 0;
    // Fills the attributes from the running thread, not from defaults; they own memory, hence the
    // destroy below.
    pthread_getattr_np(pthread_self(), &a);
    pthread_attr_getstack(&a, &addr, &size);
    pthread_attr_destroy(&a);
    return reinterpret_cast<uintptr_t>(addr);
}

// The fast check from a frame below the caller's.
__attribute__((noinline)) short stackcheckfast_below() {
    // The volatile result has to be stored in this frame, so together with noinline the check
    // really runs one frame deeper than the caller.
    volatile short r = systhread_stackcheckfast();
    return r;
}

// Recurses until the stack check says stop; answers the frame address
// where it did.
__attribute__((noinline)) uintptr_t recurse_to_limit(int depth, volatile char *sink) {
    // Makes each level use at least 512 bytes, so the limit is reached in a bounded number of
    // calls.
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    sink[0] = pad[0];
    if (systhread_stackcheck()) return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t r = recurse_to_limit(depth + 1, pad);
    // Work after the recursive call keeps it from being turned into a loop, which would never use
    // up the stack.
    sink[0] = pad[0];
    return r;
}
} // namespace

TEST(SysthreadStack, LimitIsTwentyThousandBytesAboveTheRealEnd) {
    uintptr_t end = 0, base = 0, frame = 0;
    short check = -1;
    // All values are taken on the one new thread, since each thread has its own stack and the
    // numbers mean nothing when mixed.
    run_on_thread([&] {
        end = real_stack_end();
        base = reinterpret_cast<uintptr_t>(systhread_getstackbase());
        frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        check = systhread_stackcheck();
    });
    EXPECT_EQ(base, end + 20000);
    // The stack grows downwards, so a limit below the current frame means there is still room.
    EXPECT_LT(base, frame);
    // A thread of its own is measured against its own stack.
    EXPECT_EQ(check, 0);
    EXPECT_EQ(systhread_stackcheck(), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(systhread_getstackbase()), real_stack_end() + 20000);
}

// The recursion must end by the check and not by a crash. The stopping frame may lie up to 4096
// bytes to either side of the limit, which leaves room for the frame sizes involved.
TEST(SysthreadStack, DeepRecursionStopsBeforeTheEnd) {
    uintptr_t end = 0, stopped = 0;
    run_on_thread([&] {
        volatile char sink[1];
        end = real_stack_end();
        stopped = recurse_to_limit(0, sink);
    });
    EXPECT_GT(stopped, end + 20000 - 4096);
    EXPECT_LT(stopped, end + 20000 + 4096);
}

TEST(SysthreadStack, TimerSlotsRunOutAtSixtyFour) {
    // Only 63 threads can hold a slot, since the numbers run from 1 to 63; the 64th thread is the
    // one that must be turned away.
    const int holders = 63;
    std::atomic<int> registered{0};
    Gate release;
    // One element more than there are holders, for the thread that gets no slot. Each thread
    // writes only its own elements, so no lock is needed.
    std::vector<long> indexes(holders + 1, 0);
    std::vector<short> timer_flags(holders + 1, 0), fast(holders + 1, -1);
    std::vector<Runner *> runners;
    for (int i = 0; i < holders; ++i)
        runners.push_back(new Runner([&, i]() -> void * {
            indexes[i] = systhread_timerstacksetup();
            timer_flags[i] = systhread_istimerthread();
            fast[i] = stackcheckfast_below();
            // Comes after the three results are stored, so when the count reaches 63 every slot is
            // taken and every result written.
            registered.fetch_add(1);
            // Keeps the thread alive and its slot occupied until the 64th has tried.
            release.wait();
            systhread_timerstackcleanup(indexes[i]);
            return nullptr;
        }));
    wait_for(registered, holders);
    short last_flag = -1, unregistered_fast = -1;
    const std::string out = stdout_of([&] {
        run_on_thread([&] {
            // Taken before this thread registers: the fast check knows only registered slots, so
            // it answers 1 here even though the stack is nearly empty.
            unregistered_fast = stackcheckfast_below();
            indexes[holders] = systhread_timerstacksetup();
            last_flag = systhread_istimerthread();
        });
    });
    // Must come after the 64th attempt, or a slot could have become free for it.
    release.open();
    for (Runner *r : runners) {
        r->join();
        delete r;
    }
    std::set<long> distinct(indexes.begin(), indexes.begin() + holders);
    // 63 different numbers whose smallest is 1 and largest is 63 can only be 1 to 63 without a
    // gap.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(holders));
    EXPECT_EQ(*distinct.begin(), 1);
    EXPECT_EQ(*distinct.rbegin(), 63);
    EXPECT_EQ(indexes[holders], -1);
    EXPECT_EQ(out, "systhread_timerstacksetup: no slot available!\n");
    for (int i = 0; i < holders; ++i) {
        EXPECT_EQ(timer_flags[i], 1);
        EXPECT_EQ(fast[i], 0); // inside its own slot
    }
    // The 64th stored its limit before finding no slot.
    EXPECT_EQ(last_flag, 1);
    EXPECT_EQ(unregistered_fast, 1);
    EXPECT_EQ(systhread_istimerthread(), 0);

    // Every slot is free again.
    long again = 0;
    run_on_thread([&] {
        again = systhread_timerstacksetup();
        systhread_timerstackcleanup(again);
    });
    // The search starts from the low end, so slot 1 coming back shows that it was given up by its
    // first holder.
    EXPECT_EQ(again, 1);
}

TEST(SysthreadStack, RegisteredTimerThreadUsesItsOwnLimit) {
    short plain = -1, overdrive = -1;
    run_on_thread([&] {
        const long slot = systhread_timerstacksetup();
        plain = systhread_stackcheck();
        // The same check is made with overdrive on and off, since neither setting may make a
        // registered thread with plenty of stack look full. The flag is put back each time.
        systhread_setoverdrive(1);
        overdrive = systhread_stackcheck();
        systhread_setoverdrive(0);
        systhread_timerstackcleanup(slot);
    });
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(overdrive, 0);
    systhread_setoverdrive(1);
    EXPECT_EQ(systhread_stackcheck(), 0); // the main thread, unregistered
    systhread_setoverdrive(0);
}

// --- Task-ID stack ----------------------------------------------------------

TEST(SysthreadTaskStack, PushPopAcrossThreads) {
    t_threadstack *ts = threadstack_new(4);
    ASSERT_NE(ts, nullptr);
    // A non-null start shows that an empty stack writes null to the result and does not just leave
    // it alone.
    t_systhread top = reinterpret_cast<t_systhread>(1);
    EXPECT_EQ(threadstack_top(ts, &top), 0);
    EXPECT_EQ(top, nullptr);

    // Three threads take turns: each pushes while the others wait.
    std::vector<t_systhread> ids;
    // Each thread has ended before the next starts, so the system may give the same id again. The
    // test therefore compares entries by position and does not expect them to differ.
    for (int i = 0; i < 3; ++i) {
        t_systhread id = nullptr;
        run_on_thread([&] {
            threadstack_push(ts);
            id = systhread_self();
        });
        ids.push_back(id);
    }
    threadstack_push(ts); // the main thread
    threadstack_push(ts); // full: not stored
    t_systhread *all = nullptr;
    ASSERT_EQ(threadstack_stack(ts, &all), 4);
    EXPECT_EQ(all[0], ids[0]);
    EXPECT_EQ(all[1], ids[1]);
    EXPECT_EQ(all[2], ids[2]);
    EXPECT_EQ(all[3], systhread_self());

    // Popping removes the caller's own topmost entry and closes the gap.
    threadstack_pop(ts);
    // The answer is the number of entries, 3 after the main thread's has gone, and the entry now
    // on top is stored through the pointer.
    EXPECT_EQ(threadstack_top(ts, &top), 3);
    EXPECT_EQ(top, ids[2]);
    threadstack_pop(ts); // not on it any more: nothing
    EXPECT_EQ(threadstack_top(ts, &top), 3);
    // The first push fills the fourth place again; the second finds the stack full and changes
    // nothing.
    threadstack_push(ts);
    threadstack_push(ts);
    EXPECT_EQ(threadstack_top(ts, &top), 4);
    threadstack_free(ts);

    // Builds main, middle, main and lets the middle thread remove its own entry from between the
    // others. Two entries must remain, both of the main thread, moved together.
    t_threadstack *two = threadstack_new(3);
    threadstack_push(two);
    t_systhread middle = nullptr;
    Gate popped;
    std::atomic<int> pushed{0};
    Runner r([&]() -> void * {
        middle = systhread_self();
        threadstack_push(two);
        pushed.fetch_add(1);
        popped.wait();
        threadstack_pop(two);
        return nullptr;
    });
    // The counter and the gate fix the order: the other thread pushes before the main thread's
    // second push and pops only after it.
    wait_for(pushed, 1);
    threadstack_push(two);
    popped.open();
    r.join();
    ASSERT_EQ(threadstack_stack(two, &all), 2);
    EXPECT_EQ(all[0], systhread_self());
    EXPECT_EQ(all[1], systhread_self());
    threadstack_free(two);
}

// Sixteen threads push three times each, 48 attempts for 10 places. Exactly 10 must be stored, and
// a null among them would mean a place was counted but not filled.
TEST(SysthreadTaskStack, ConcurrentPushesStopAtTheCapacity) {
    t_threadstack *ts = threadstack_new(10);
    std::vector<Runner *> runners;
    Gate go;
    std::atomic<int> ready{0};
    for (int i = 0; i < 16; ++i)
        runners.push_back(new Runner([&]() -> void * {
            ready.fetch_add(1);
            go.wait();
            for (int k = 0; k < 3; ++k) threadstack_push(ts);
            return nullptr;
        }));
    wait_for(ready, 16);
    go.open();
    for (Runner *r : runners) {
        r->join();
        delete r;
    }
    t_systhread *all = nullptr;
    EXPECT_EQ(threadstack_stack(ts, &all), 10);
    for (int i = 0; i < 10; ++i) EXPECT_NE(all[i], nullptr);
    threadstack_free(ts);
}

// --- Framework libraries ----------------------------------------------------

namespace {
std::filesystem::path program_folder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink does not end the text with a zero, which is why one byte was held back above. On
    // failure it gives -1, and the path becomes empty.
    buf[n > 0 ? n : 0] = 0;
    return std::filesystem::path(buf).parent_path();
}

std::filesystem::path some_shared_library() {
    Dl_info info{};
    // The cast picks the double version among the overloads of cos, and dladdr then names the
    // loaded file that contains it. This finds a real library without a fixed path.
    dladdr(reinterpret_cast<void *>(static_cast<double (*)(double)>(&std::cos)), &info);
    return info.dli_fname ? info.dli_fname : "";
}
} // namespace

TEST(SysthreadFramework, LoadsALibraryFromTheProgramFolder) {
    const auto lib = some_shared_library();
    ASSERT_TRUE(std::filesystem::exists(lib)) << lib;
    const auto dir = program_folder();
    const auto file = dir / "ZamTestLib.so";
    const auto bundle = dir / "ZamTestKit.framework";
    // Overwriting lets the test run again after an earlier run stopped at an assertion and left
    // its copies behind.
    std::filesystem::copy_file(lib, file, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(bundle);
    // Inside a bundle folder the library carries the folder's name without the extension, so
    // ZamTestKit.framework holds ZamTestKit.
    std::filesystem::copy_file(lib, bundle / "ZamTestKit", std::filesystem::copy_options::overwrite_existing);

    const char *names[] = {"ZamTestLib.so", "ZamTestKit.framework"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        void *h = reinterpret_cast<void *>(1);
        EXPECT_EQ(LoadFrameworkBundle(name, &h), 0);
        ASSERT_NE(h, nullptr);
        // Finding cos shows that the handle belongs to the copied library and is not merely
        // non-null.
        EXPECT_NE(dlsym(h, "cos"), nullptr);
        dlclose(h);
    }
    std::filesystem::remove(file);
    std::filesystem::remove_all(bundle);
}

TEST(SysthreadFramework, MissingOrPathLikeNamesFail) {
    // A missing bundle, an empty name, a relative and an absolute path, and the two dot names. The
    // paths must fail even where such a file exists, since only plain names in the program folder
    // are accepted.
    const char *names[] = {"NoSuchKit.framework", "", "../lib/libzamkernel.so", "/usr/lib/x86_64-linux-gnu/libm.so.6",
                           ".", ".."};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        // Starts non-null, so the null expected below proves that a failure clears the caller's
        // handle.
        void *h = reinterpret_cast<void *>(1);
        EXPECT_EQ(LoadFrameworkBundle(name, &h), SYSTHREAD_ERR_BUNDLE);
        EXPECT_EQ(h, nullptr);
    }
    void *h = reinterpret_cast<void *>(1);
    EXPECT_EQ(LoadFrameworkBundle(nullptr, &h), SYSTHREAD_ERR_BUNDLE);
    EXPECT_EQ(h, nullptr);
    // With no place for the handle the call must still answer the error and not write through
    // null.
    EXPECT_EQ(LoadFrameworkBundle("NoSuchKit.framework", nullptr), SYSTHREAD_ERR_BUNDLE);
}
