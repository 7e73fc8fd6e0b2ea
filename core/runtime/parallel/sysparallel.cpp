// Parallel tasks and their worker pools.
//
// A pool has 64 slots, each with a thread started on first need that sleeps
// on its slot's condition between runs.  Running a task hands workers
// 0..count-2 to slots 0..count-2, runs the last worker on the caller and
// waits on the pool's condition until the pool's running count is back to 0.
// The shared pools are never ended; a task's own pool ends with the task.
#include "zam/zam_parallel.h"

#include "zam/zam_attr.h"
#include "zam/zam_obex.h"
#include "zam/zam_post.h"
#include "zam/zam_sched.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"
#include "zam/zam_systhread.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

namespace {

// Runs one procedure on several threads at once and returns to the caller when all of them are
// finished. A task holds an array of workers, and its priority picks the pool they run on, which
// one multi-worker task claims at a time. start_on_slot raises the pool's running count and sets
// the slot to kRun; the slot's thread executes the worker, sets kDone and lowers the count, which
// wakes the waiting caller. Where both locks are held, the slot's is taken before the pool's, and
// new code must keep that order.
enum SlotState { kIdle = 0, kRun = 1, kDone = 2, kEnd = 3 };

struct Pool;

struct Slot {
    t_systhread thread = nullptr;
    std::mutex lock;
    std::condition_variable wake;
    // Borrowed from the task, which owns it; the pointer may outlive the run, so it counts only
    // while a run is in progress.
    t_sysparallel_worker *worker = nullptr;
    int state = kIdle;
    Pool *pool = nullptr;
};

struct Pool {
    Slot slots[SYSPARALLEL_MAX_WORKERS];
    // Guarded by the pool's lock, not by the slots' locks.
    long running = 0;  // workers handed to slots and not finished
    // Covers the gap between a task's claim and its first started slot, when running is still 0.
    bool claimed = false; // a task is using the pool
    std::mutex lock;
    std::condition_variable done;
    Pool() {
        for (Slot &s : slots) s.pool = this;
    }
};

// The shared pools live for the whole process (their threads never end), so
// they are made once and never destroyed.
Pool &shared_pool(int level) {
    // Index 0 is for default priority, 1 for medium and 2 for high.
    static Pool *const pools[3] = {new Pool, new Pool, new Pool};
    return *pools[level];
}

// The scheduling policy of the first thread that ran a high-priority task.
struct SavedPolicy {
    bool valid = false;
    int policy = SCHED_OTHER;
    sched_param param{};
};
SavedPolicy s_policy;
std::once_flag s_policy_once;

void read_policy() {
    // Only the first call reads a policy. A failed read uses up that one call as well, and valid
    // then stays false, so apply_policy leaves the threads as they are.
    std::call_once(s_policy_once, [] {
        int policy = 0;
        sched_param param{};
        const int err = pthread_getschedparam(pthread_self(), &policy, &param);
        if (err) {
            error("get_threadpolicy() time constraint failed. %d", err);
            return;
        }
        s_policy.policy = policy;
        s_policy.param = param;
        s_policy.valid = true;
    });
}

void apply_policy() {
    if (!s_policy.valid) return;
    const int err = pthread_setschedparam(pthread_self(), s_policy.policy, &s_policy.param);
    if (err) error("set_threadpolicy() time constraint failed. %d", err);
}

void *slot_thread(Slot *slot) {
    {
        // start_on_slot holds this lock while it creates the thread, so the worker is already in
        // place when the lock is obtained. The policy is applied once, for the thread's whole
        // life.
        std::lock_guard<std::mutex> g(slot->lock);
        t_sysparallel_worker *w = slot->worker;
        if (w && w->task && static_cast<unsigned char>(w->task->priority) == SYSPARALLEL_PRIORITY_HIGH)
            apply_policy();
    }
    std::unique_lock<std::mutex> g(slot->lock);
    for (;;) {
        // The state is tested before each wait, so a run or an end signalled before the thread
        // sleeps is not missed, and a spurious wakeup just loops.
        if (slot->state == kEnd) break;
        if (slot->state == kRun) {
            t_sysparallel_worker *w = slot->worker;
            // The worker runs without the lock, which is taken again before the state is changed.
            g.unlock();
            sysparallel_worker_execute(w);
            g.lock();
            // Must come before the count is lowered: once running reaches 0 a new run may set
            // kRun, and a later kDone would wipe that out.
            slot->state = kDone;
            Pool *pool = slot->pool;
            std::lock_guard<std::mutex> pg(pool->lock);
            --pool->running;
            pool->done.notify_all();
            continue;
        }
        slot->wake.wait(g);
    }
    return nullptr;
}

// Hands a worker to a slot, starting the slot's thread when it has none.
bool start_on_slot(Pool &pool, long i, t_sysparallel_worker *w) {
    Slot &slot = pool.slots[i];
    {
        std::lock_guard<std::mutex> pg(pool.lock);
        // Raised before the slot can run; otherwise a quick worker could lower the count first,
        // and the caller could see 0 with work still under way.
        ++pool.running;
    }
    std::lock_guard<std::mutex> g(slot.lock);
    slot.worker = w;
    if (!slot.thread) {
        t_systhread t = nullptr;
        // The new thread stops at the slot's lock until this function returns, by which time the
        // state is kRun.
        if (systhread_create(as_method(slot_thread), &slot, 0, 0, 0, &t) != 0 || !t) {
            std::lock_guard<std::mutex> pg(pool.lock);
            // Takes back the share added above, or the caller would wait for a worker that does
            // not run.
            --pool.running;
            return false;
        }
        slot.thread = t;
    }
    slot.state = kRun;
    slot.wake.notify_one();
    return true;
}

// Only a task's own pool comes here. It must be idle, and the call must not come from one of its
// own threads, which would then be joining itself.
void pool_free(Pool *pool) {
    if (!pool) return;
    for (Slot &slot : pool->slots) {
        if (!slot.thread) continue;
        {
            std::lock_guard<std::mutex> g(slot.lock);
            slot.state = kEnd;
            slot.wake.notify_one();
        }
        // All threads are joined before the delete, since they still use the slots and locks
        // inside the pool.
        systhread_join(slot.thread, nullptr);
        slot.thread = nullptr;
    }
    cpost("sysparallel_thread_pool_free_resources(leaving): pool=%x\n",
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(pool)));
    delete pool;
}

Pool &choose_pool(t_sysparallel_task *task) {
    switch (static_cast<unsigned char>(task->priority)) {
    case SYSPARALLEL_PRIORITY_MEDIUM: return shared_pool(1);
    // The policy is read on the calling thread before any slot thread starts, so those threads can
    // read it without a lock.
    case SYSPARALLEL_PRIORITY_HIGH: read_policy(); return shared_pool(2);
    case SYSPARALLEL_PRIORITY_TASK_LOCAL:
        // Made on the first run and kept in the task for later ones. If the allocation fails, the
        // run falls back to the default shared pool.
        if (!task->pool) task->pool = new (std::nothrow) Pool;
        if (task->pool) return *static_cast<Pool *>(task->pool);
        return shared_pool(0);
    default: return shared_pool(0);
    }
}

t_class *s_task_class = nullptr;
t_class *s_worker_class = nullptr;

void task_free_method(t_sysparallel_task *t) { sysparallel_task_free(t); }
void worker_free_method(t_sysparallel_worker *w) { sysparallel_worker_free(w); }

void add_offset_attr(t_class *c, const char *name, const char *type, t_atom_long flags, size_t offset) {
    class_addattr(c, attr_offset_new(name, gensym(type), flags, nullptr, nullptr, static_cast<t_atom_long>(offset)));
}

void init_classes() {
    static std::once_flag once;
    // Both class pointers stay null if creation fails, and this is not tried again, so the
    // constructors test them after the call.
    std::call_once(once, [] {
        t_class *c = class_new("sysparallel_task", nullptr, as_method(task_free_method),
                               static_cast<t_atom_long>(sizeof(t_sysparallel_task)), nullptr, 0);
        if (c) {
            class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(t_sysparallel_task, obex)));
            class_addmethod(c, as_method(sysparallel_task_execute), "execute", A_CANT, 0);
            class_addmethod(c, as_method(sysparallel_task_cancel), "cancel", A_CANT, 0);
            class_addmethod(c, as_method(sysparallel_task_workerproc), "workerproc", A_CANT, 0);
            class_addmethod(c, as_method(sysparallel_task_data), "data", A_CANT, 0);
            add_offset_attr(c, "priority", "char", 0, offsetof(t_sysparallel_task, priority));
            add_offset_attr(c, "benchmark", "char", 0, offsetof(t_sysparallel_task, benchmark));
            add_offset_attr(c, "iteration", "long", 0, offsetof(t_sysparallel_task, iteration));
            add_offset_attr(c, "begintime", "float64", 0, offsetof(t_sysparallel_task, begintime));
            add_offset_attr(c, "endtime", "float64", 0, offsetof(t_sysparallel_task, endtime));
            class_register(gensym("nobox"), c);
            s_task_class = c;
        }
        t_class *w = class_new("sysparallel_worker", nullptr, as_method(worker_free_method),
                               static_cast<t_atom_long>(sizeof(t_sysparallel_worker)), nullptr, 0);
        if (w) {
            class_obexoffset_set(w, static_cast<t_atom_long>(offsetof(t_sysparallel_worker, obex)));
            class_addmethod(w, as_method(sysparallel_worker_execute), "execute", A_CANT, 0);
            add_offset_attr(w, "id", "long", 0, offsetof(t_sysparallel_worker, id));
            add_offset_attr(w, "begintime", "float64", 0, offsetof(t_sysparallel_worker, begintime));
            add_offset_attr(w, "endtime", "float64", 0, offsetof(t_sysparallel_worker, endtime));
            class_register(gensym("nobox"), w);
            s_worker_class = w;
        }
    });
}

} // namespace

extern "C" {

t_atom_long sysparallel_processorcount(void) {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes 1 here, so the count can be used directly as a
    // number of workers.
    return n > 0 ? static_cast<t_atom_long>(n) : 1;
}

t_sysparallel_worker *sysparallel_worker_new(void *data, method workerproc, t_sysparallel_task *task) {
    if (!workerproc || !task) return nullptr;
    init_classes();
    if (!s_worker_class) return nullptr;
    auto *w = static_cast<t_sysparallel_worker *>(object_alloc(s_worker_class));
    if (!w) return nullptr;
    w->data = data;
    w->workerproc = workerproc;
    w->task = task;
    w->id = 0;
    w->begintime = w->endtime = 0;
    return w;
}

t_zam_err sysparallel_worker_execute(t_sysparallel_worker *w) {
    // A missing procedure is not an error: the worker simply does nothing and the task still
    // completes.
    if (!w || !w->workerproc) return ZAM_ERR_NONE;
    // Read once, so that a change of the flag during the run cannot leave a begin time without its
    // end time.
    const bool bench = w->task && w->task->benchmark;
    if (bench) w->begintime = systimer_gettime();
    w->workerproc(w);
    if (bench) w->endtime = systimer_gettime();
    return ZAM_ERR_NONE;
}

// Nothing to release: the data and the task are borrowed.
void sysparallel_worker_free(t_sysparallel_worker *) {}

t_sysparallel_task *sysparallel_task_new(void *data, method workerproc, t_atom_long count) {
    if (!workerproc) return nullptr;
    init_classes();
    if (!s_task_class) return nullptr;
    if (count <= 0) count = sysparallel_processorcount();
    // 63 stays 63, while 64 and 100 both give 64. The last worker runs on the caller, so 64
    // workers need only 63 slots.
    if (count > SYSPARALLEL_MAX_WORKERS - 1) count = SYSPARALLEL_MAX_WORKERS;
    auto *t = static_cast<t_sysparallel_task *>(object_alloc(s_task_class));
    if (!t) return nullptr;
    t->data = data;
    t->workerproc = workerproc;
    t->workercount = 0;
    t->priority = SYSPARALLEL_PRIORITY_DEFAULT;
    t->benchmark = 0;
    t->iteration = 0;
    t->begintime = t->endtime = 0;
    t->cancel = 0;
    // Set before anything below can fail, because object_free runs sysparallel_task_free, which
    // looks at the pool.
    t->pool = nullptr;
    // Room for the largest count, zeroed, so that freeing can test each entry even if only some
    // workers were made.
    t->workers = static_cast<t_sysparallel_worker **>(
        sysmem_newptrclear(static_cast<t_ptr_size>(SYSPARALLEL_MAX_WORKERS * sizeof(t_sysparallel_worker *))));
    if (!t->workers) {
        object_free(t);
        return nullptr;
    }
    for (t_atom_long i = 0; i < count; ++i) {
        t_sysparallel_worker *w = sysparallel_worker_new(data, workerproc, t);
        if (!w) {
            object_free(t);
            return nullptr;
        }
        w->id = i;
        t->workers[i] = w;
        // Grows with each worker made, so it counts only entries that are filled in.
        t->workercount = i + 1;
    }
    return t;
}

void sysparallel_task_data(t_sysparallel_task *t, void *data) {
    if (!t) return;
    // Plain writes without a lock: change the data between runs, not during one.
    t->data = data;
    for (t_atom_long i = 0; i < t->workercount; ++i)
        if (t->workers[i]) t->workers[i]->data = data;
}

void sysparallel_task_workerproc(t_sysparallel_task *t, method workerproc) {
    if (!t) return;
    t->workerproc = workerproc;
    for (t_atom_long i = 0; i < t->workercount; ++i)
        if (t->workers[i]) t->workers[i]->workerproc = workerproc;
}

t_zam_err sysparallel_task_execute(t_sysparallel_task *t) {
    if (!t || !t->workers || t->workercount < 1) return ZAM_ERR_GENERIC;
    Pool &pool = choose_pool(t);
    const t_atom_long count = t->workercount;
    // The test and the claim happen together, so that two callers finding
    // the pool idle at the same moment cannot both use it.
    {
        std::lock_guard<std::mutex> g(pool.lock);
        // A busy pool is refused, not waited for. This also holds for a one-worker task, and for a
        // task started from a worker on the same shared pool.
        if (pool.claimed || pool.running > 0) return ZAM_ERR_GENERIC;
        if (count > 1) pool.claimed = true;
    }
    if (t->benchmark) t->begintime = systimer_gettime();
    t_atom_long onpool = 0;
    // With 4 workers, 0 to 2 go to slots and 3 runs on the caller. If slot 1 cannot start its
    // thread, onpool is 1 and the caller runs 1, 2 and 3 in turn.
    for (t_atom_long i = 0; i < count - 1; ++i) {
        if (!start_on_slot(pool, i, t->workers[i])) break;
        ++onpool;
    }
    // A worker whose thread could not be started runs here instead.
    for (t_atom_long i = onpool; i < count; ++i) sysparallel_worker_execute(t->workers[i]);
    if (count > 1) {
        std::unique_lock<std::mutex> g(pool.lock);
        // The condition is checked before sleeping, so workers that finished earlier cause no
        // wait. The claim is dropped under the same lock, which keeps another task from getting in
        // between.
        pool.done.wait(g, [&] { return pool.running == 0; });
        pool.claimed = false;
    }
    if (t->benchmark) t->endtime = systimer_gettime();
    return ZAM_ERR_NONE;
}

t_zam_err sysparallel_task_cancel(t_sysparallel_task *t) {
    // Only raises a flag: a worker already running goes on until its own procedure returns.
    if (t) t->cancel = 1;
    return ZAM_ERR_NONE;
}

void sysparallel_task_benchprint(t_sysparallel_task *t) {
    if (!t) return;
    post("SYSPARALLEL BENCH");
    post("PROCESSOR COUNT: %d", static_cast<int>(sysparallel_processorcount()));
    post("WORKER COUNT: %d", static_cast<int>(t->workercount));
    // The times mean something only after a run with benchmark on; a new task that has not been
    // timed shows 0.
    post("TOTAL TASK TIME:  %f", t->endtime - t->begintime);
    double sum = 0;
    for (t_atom_long i = 0; i < t->workercount; ++i) {
        t_sysparallel_worker *w = t->workers ? t->workers[i] : nullptr;
        if (!w) {
            post("error trying to print worker[%d]", static_cast<int>(i));
            continue;
        }
        const double d = w->endtime - w->begintime;
        sum += d;
        post("WORKER[%d] TIME:  %f", static_cast<int>(i), d);
    }
    // Divides by the full worker count: two workers taking 4 and 6 give 5.
    post("AVERAGE WORKER TIME: %f", t->workercount > 0 ? sum / t->workercount : 0.0);
}

void sysparallel_task_free(t_sysparallel_task *t) {
    if (!t) return;
    // The pool goes first: its threads are joined there, so none can still be using a worker when
    // the workers are freed below.
    pool_free(static_cast<Pool *>(t->pool));
    t->pool = nullptr;
    if (t->workers) {
        // Goes through the whole array instead of workercount entries; the unused ones are null
        // from the zeroed allocation.
        for (t_atom_long i = 0; i < SYSPARALLEL_MAX_WORKERS; ++i)
            if (t->workers[i]) object_free(t->workers[i]);
        sysmem_freeptr(t->workers);
        t->workers = nullptr;
    }
    t->workercount = 0;
}

} // extern "C"
