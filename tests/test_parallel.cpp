// Parallel tasks: worker counts, where workers run, busy pools, the
// benchmark figures and the task's own pool.
#include "zam_test_support.h"

#include "zam/zam.h"
#include "zam/zam_parallel.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Tally that record_worker fills through the task's data pointer. Workers may run on several
// threads at once, so the mutex guards the vector and the set. The tests read both without
// locking, which works because they do so only after sysparallel_task_execute has returned.
struct Record {
    std::mutex lock;
    std::vector<t_atom_long> ids;
    std::set<pthread_t> threads;
    pthread_t caller{};
    std::atomic<int> calls{0};
};

// Casts the data pointer unchecked, so a task using this proc must be given a Record that outlives
// the run.
void record_worker(t_sysparallel_worker *w) {
    auto *r = static_cast<Record *>(w->data);
    std::lock_guard<std::mutex> g(r->lock);
    r->ids.push_back(w->id);
    r->threads.insert(pthread_self());
    r->calls++;
}

// Two-way handshake between a test and a running task: the worker raises entered, then the test
// raises release.
struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
};

// Only worker 0 waits at the gate; the others return at once. That one worker is enough to keep
// the whole task running until the test sets release.
void gated_worker(t_sysparallel_worker *w) {
    auto *g = static_cast<Gate *>(w->data);
    if (w->id == 0) {
        g->entered = true;
        while (!g->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The sleep grows with the id, so four workers take at least 2, 3, 4 and 5 ms. The data pointer is
// never read and may be null.
void sleepy_worker(t_sysparallel_worker *w) { std::this_thread::sleep_for(std::chrono::milliseconds(2 + w->id)); }

// Frees the task at the end of the scope, also when an ASSERT leaves the test early. The null
// check covers a task that could not be made.
struct Task {
    t_sysparallel_task *t;
    explicit Task(t_sysparallel_task *task) : t(task) {}
    ~Task() {
        if (t) object_free(t);
    }
};

TEST(WorkerCount, TableOfCounts) {
    const t_atom_long procs = sysparallel_processorcount();
    ASSERT_GE(procs, 1);
    // Zero and negative requests mean one worker per processor, and every request is capped at 64.
    // With 8 processors, 0 and -3 both give 8, while 100 gives 64.
    struct Case {
        t_atom_long asked, made;
    } cases[] = {{0, procs > 64 ? 64 : procs}, {-3, procs > 64 ? 64 : procs}, {1, 1}, {5, 5},
                 {63, 63},  {64, 64},  {100, 64}};
    Record r;
    for (const Case &c : cases) {
        Task task(sysparallel_task_new(&r, as_method(record_worker), c.asked));
        ASSERT_NE(task.t, nullptr);
        EXPECT_EQ(task.t->workercount, c.made) << "asked " << c.asked;
        for (t_atom_long i = 0; i < task.t->workercount; ++i) {
            EXPECT_EQ(task.t->workers[i]->id, i);
            EXPECT_EQ(object_attr_getlong(task.t->workers[i], gensym("id")), i);
        }
    }
    // A task needs a worker proc and a worker needs a task; without them the constructors return
    // null.
    EXPECT_EQ(sysparallel_task_new(&r, nullptr, 4), nullptr);
    EXPECT_EQ(sysparallel_worker_new(&r, as_method(record_worker), nullptr), nullptr);
}

TEST(Execute, EveryWorkerRunsOnceAndTheLastOnTheCaller) {
    for (t_atom_long n : {1, 2, 4, 64}) {
        Record r;
        Task task(sysparallel_task_new(&r, as_method(record_worker), n));
        ASSERT_EQ(sysparallel_task_execute(task.t), 0);
        // The set drops repeated ids. Its size and the call count both being n means that each
        // worker ran exactly once.
        std::set<t_atom_long> ids(r.ids.begin(), r.ids.end());
        EXPECT_EQ(static_cast<t_atom_long>(ids.size()), n);
        EXPECT_EQ(r.calls.load(), n);
        // The caller takes part in the run: its thread is among those recorded, and with a single
        // worker it is the only one.
        EXPECT_TRUE(r.threads.count(pthread_self())) << n;
        if (n == 1) {
            EXPECT_EQ(r.threads.size(), 1u);
        }
        // Run again: the pool's threads are reused and all workers run.
        r.ids.clear();
        // Only ids was cleared. The call counter goes on from n to 2n, so the second run is judged
        // by the ids alone.
        ASSERT_EQ(sysparallel_task_execute(task.t), 0);
        EXPECT_EQ(static_cast<t_atom_long>(r.ids.size()), n);
    }
}

TEST(Execute, DataAndWorkerProcReachEveryWorker) {
    Record a, b;
    Task task(sysparallel_task_new(&a, as_method(record_worker), 3));
    // The three workers exist already, so the new pointer has to reach them too: a stays at 0
    // calls and b gets all 3.
    sysparallel_task_data(task.t, &b);
    ASSERT_EQ(sysparallel_task_execute(task.t), 0);
    EXPECT_EQ(a.calls.load(), 0);
    EXPECT_EQ(b.calls.load(), 3);
    // sleepy_worker does not touch the Record, so b staying at 3 shows that the old proc no longer
    // runs.
    sysparallel_task_workerproc(task.t, as_method(sleepy_worker));
    ASSERT_EQ(sysparallel_task_execute(task.t), 0);
    EXPECT_EQ(b.calls.load(), 3);
    // The cancel method returns null and only its flag is checked. No run is under way at this
    // point.
    EXPECT_EQ(object_method(task.t, gensym("cancel")), nullptr);
    EXPECT_EQ(task.t->cancel, 1);
}

// A second task at the same priority, while the first runs, is refused
// without running anything; the medium pool is free meanwhile.
TEST(Execute, BusyPoolAnswersMinusOne) {
    Gate gate;
    Task first(sysparallel_task_new(&gate, as_method(gated_worker), 3));
    // Execute holds its caller until the gated worker returns, so the first task needs a thread of
    // its own. The wait on entered below makes sure that it holds the pool before the second task
    // tries.
    std::thread runner([&] { EXPECT_EQ(sysparallel_task_execute(first.t), 0); });
    while (!gate.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Record r;
    Task second(sysparallel_task_new(&r, as_method(record_worker), 2));
    EXPECT_EQ(sysparallel_task_execute(second.t), -1);
    EXPECT_EQ(r.calls.load(), 0);
    // One worker would need no thread but the caller's, yet a busy pool refuses this task as well.
    Task single(sysparallel_task_new(&r, as_method(record_worker), 1));
    EXPECT_EQ(sysparallel_task_execute(single.t), -1);
    second.t->priority = SYSPARALLEL_PRIORITY_MEDIUM;
    EXPECT_EQ(sysparallel_task_execute(second.t), 0);
    EXPECT_EQ(r.calls.load(), 2);
    // The release must come before the join, or both threads would wait for ever. After the join
    // the low pool is free again for the last run.
    gate.release = true;
    runner.join();
    second.t->priority = SYSPARALLEL_PRIORITY_LOW;
    EXPECT_EQ(sysparallel_task_execute(second.t), 0);
}

// Many threads race for one pool: a run is never shared, so no worker of
// one task runs while another task holds the pool.
TEST(Execute, RacingCallersNeverShareAPool) {
    // Counts the tasks whose worker 0 is running now. Workers of one task may overlap, so counting
    // them all would give false alarms.
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    struct Shared {
        std::atomic<int> *inside, *overlap;
    } shared{&inside, &overlap};
    constexpr int kThreads = 8;
    std::atomic<int> ran{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 200; ++k) {
                // The plus sign turns the lambda into a plain function pointer for as_method. Such
                // a lambda cannot capture, so the counters travel through the data pointer.
                Task t(sysparallel_task_new(&shared, as_method(+[](t_sysparallel_worker *w) {
                                                auto *s = static_cast<Shared *>(w->data);
                                                if (w->id == 0) {
                                                    // fetch_add returns the old value, so anything but 0
                                                    // means another task's worker 0 is still inside. The
                                                    // yield widens the window in which an overlap would
                                                    // show.
                                                    if (s->inside->fetch_add(1) != 0) s->overlap->fetch_add(1);
                                                    std::this_thread::yield();
                                                    s->inside->fetch_sub(1);
                                                }
                                            }),
                                            3));
                t.t->priority = SYSPARALLEL_PRIORITY_MEDIUM;
                (sysparallel_task_execute(t.t) == 0 ? ran : refused)++;
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_GT(ran.load(), 0);
    // Each of the 8 * 200 = 1600 attempts is counted once, as run or as refused. How many are
    // refused depends on timing and is left open.
    EXPECT_EQ(ran.load() + refused.load(), kThreads * 200);
}

TEST(Execute, OwnPoolRunsAndEndsWithTheTask) {
    Record r;
    PostCapture posts;
    {
        Task task(sysparallel_task_new(&r, as_method(record_worker), 4));
        task.t->priority = static_cast<char>(SYSPARALLEL_PRIORITY_TASK_LOCAL);
        ASSERT_EQ(sysparallel_task_execute(task.t), 0);
        // The pool made for this task hangs on the task itself and is still there after the run;
        // the closing brace then frees the task.
        EXPECT_NE(task.t->pool, nullptr);
        EXPECT_EQ(r.calls.load(), 4);
    }
    // The high pool takes the caller's policy and still runs everything.
    Task high(sysparallel_task_new(&r, as_method(record_worker), 4));
    high.t->priority = SYSPARALLEL_PRIORITY_HIGH;
    ASSERT_EQ(sysparallel_task_execute(high.t), 0);
    // Both tasks write to the same Record, so the count is 4 + 4.
    EXPECT_EQ(r.calls.load(), 8);
    EXPECT_FALSE(posts.contains("time constraint failed")) << posts.dump();
}

TEST(Benchmark, TotalTimeCoversEveryWorkerAndIsPrinted) {
    Task task(sysparallel_task_new(nullptr, as_method(sleepy_worker), 4));
    object_attr_setchar(task.t, gensym("benchmark"), 1);
    EXPECT_EQ(task.t->benchmark, 1);
    ASSERT_EQ(sysparallel_task_execute(task.t), 0);
    const double total = task.t->endtime - task.t->begintime;
    double longest = 0;
    for (t_atom_long i = 0; i < 4; ++i) {
        t_sysparallel_worker *w = task.t->workers[i];
        EXPECT_GT(w->endtime, w->begintime);
        longest = std::max(longest, w->endtime - w->begintime);
    }
    // The task's span encloses each worker's, so it cannot be shorter than the longest one, here
    // worker 3 with at least 5 ms.
    EXPECT_GE(total, longest);
    // The attribute is read as a float, so the field is narrowed the same way first; otherwise the
    // lost digits would fail the comparison.
    EXPECT_DOUBLE_EQ(object_attr_getfloat(task.t, gensym("endtime")), static_cast<float>(task.t->endtime));
    // Capturing starts after the run, so the lines found below come from benchprint.
    PostCapture posts;
    sysparallel_task_benchprint(task.t);
    EXPECT_TRUE(posts.has("SYSPARALLEL BENCH"));
    EXPECT_TRUE(posts.has("WORKER COUNT: 4"));
    EXPECT_TRUE(posts.contains("TOTAL TASK TIME:  "));
    EXPECT_TRUE(posts.contains("WORKER[3] TIME:  "));
    EXPECT_TRUE(posts.contains("AVERAGE WORKER TIME: "));
}

} // namespace
