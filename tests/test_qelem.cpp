// Queue elements, the main-thread queue and its throttle, deferred calls,
// the redraw queue and spawned tasks.  The main tick is driven by hand.
#include "sched_test_support.h"

#include "core/runtime/sched_internal.h"

#include <cstdio>
#include <memory>
#include <thread>

using namespace schedtest;

namespace {

// Shared ground for the queue tests. Elements built with make() belong to the fixture, so a test
// that frees one itself must also take it out of m_elems, or TearDown frees it twice.
class Queue : public ManualTime {
protected:
    void SetUp() override {
        ManualTime::SetUp();
        // The journal outlives a single test, and the counts below are absolute, so it has to
        // start empty.
        journal().clear();
        m_flushrate = g_zam_flushrate;
    }
    void TearDown() override {
        // Elements go first, while the tags they point at still exist; freeing one that is still
        // queued also takes it off the queue.
        for (t_qelem *q : m_elems) qelem_free(q);
        // A zero refresh period lets these calls follow each other without waiting, so redraw
        // elements left behind by a test run here and not in the next one.
        g_zam_flushrate = 0;
        for (int i = 0; i < 5; i++) sysqelem_dequeue();
        g_zam_flushrate = m_flushrate;
        // Tests lower this throttle, and it would otherwise carry over.
        sysqelem_setthrottle(1000, nullptr);
        ManualTime::TearDown();
    }
    t_qelem *make(int id) {
        // The element keeps the tag's raw address. Holding tags through unique_ptr keeps that
        // address fixed when m_tags grows.
        m_tags.push_back(std::make_unique<Tag>(Tag{id, {}}));
        t_qelem *q = qelem_new(m_tags.back().get(), log_tick_m());
        m_elems.push_back(q);
        return q;
    }
    // Runs fn on another thread and waits for it.
    template <class F> static void elsewhere(F fn) { std::thread(fn).join(); }

    std::vector<std::unique_ptr<Tag>> m_tags;
    std::vector<t_qelem *> m_elems;
    double m_flushrate = 0;
};

// ---- Queue elements. ----

TEST_F(Queue, ElementIsAShortHeaderObjectOfClassQelem) {
    t_qelem *q = make(1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(static_cast<t_ptr_uint>(q->q_magic), ZAM_MAGIC);
    EXPECT_STREQ(class_of(q)->c_sym->s_name, "qelem");
    EXPECT_TRUE(class_of(q)->c_tiny);
    EXPECT_EQ(q->q_set, 0);
    EXPECT_EQ(q->q_owner, nullptr);
    // The function is also published through its symbol, so it can be found by name.
    EXPECT_EQ(reinterpret_cast<void *>(gensym("qelem_setowner")->s_thing), reinterpret_cast<void *>(&qelem_setowner));
}

// q_set is a flag and not a count: three sets leave it at 1 and give one call. The sets come from
// another thread, yet the call is journaled as made on the main thread.
TEST_F(Queue, SettingTwiceBeforeItRunsRunsItOnce) {
    t_qelem *q = make(1);
    elsewhere([q] {
        qelem_set(q);
        qelem_set(q);
        qelem_set(q);
    });
    EXPECT_EQ(q->q_set, 1);
    sched_dequeue();
    auto calls = journal().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].main);
    EXPECT_EQ(q->q_set, 0);
    sched_dequeue();
    EXPECT_EQ(journal().size(), 1u);
}

// Fifteen elements against a throttle of 10: the first tick runs 0 to 9, the second 10 to 14, in
// the order they were set.
TEST_F(Queue, OneTickRunsAtMostTheQueueThrottle) {
    for (int i = 0; i < 15; i++) qelem_set(make(i));
    sched_dequeue();
    EXPECT_EQ(journal().size(), 10u);
    sched_dequeue();
    EXPECT_EQ(journal().size(), 15u);
    std::vector<int> expected(15);
    for (int i = 0; i < 15; i++) expected[i] = i;
    EXPECT_EQ(journal().ids(), expected);

    journal().clear();
    t_atom_long old = 0;
    sched_setqueuethrottle(3, &old);
    EXPECT_EQ(old, 10);
    // Five are set and three run. The other two are still queued when the test ends, and TearDown
    // removes them by freeing them.
    for (int i = 0; i < 5; i++) qelem_set(m_elems[i]);
    sched_dequeue();
    EXPECT_EQ(journal().size(), 3u);
}

// Carries its own element, so that the callback can queue it again.
struct Again {
    t_qelem *q = nullptr;
    int runs = 0;
};

void *again_tick(void *arg) {
    auto *a = static_cast<Again *>(arg);
    a->runs++;
    // This set happens while the element is being run. It has to count as a new request, so the
    // flag must already be down when the function is called.
    qelem_set(a->q);
    return nullptr;
}

TEST_F(Queue, ElementThatSetsItselfAgainRunsOncePerTick) {
    Again a;
    a.q = qelem_new(&a, as_method(again_tick));
    qelem_set(a.q);
    sched_dequeue();
    EXPECT_EQ(a.runs, 1);
    // The set made inside the callback waits for the next tick; running it in the same one would
    // never end.
    EXPECT_EQ(a.q->q_set, 1);
    sched_dequeue();
    EXPECT_EQ(a.runs, 2);
    // The element is queued again at this point. Freeing it withdraws the pending run, which would
    // otherwise reach into a local variable of this test.
    qelem_free(a.q);
    sched_dequeue();
    EXPECT_EQ(a.runs, 2);
}

// Traced by id: three sets give 1 2 3, fronting 3 gives 3 1 2, fronting the unqueued 4 gives 4 3 1
// 2, and unsetting 2 leaves 4 3 1. The second unset finds nothing to remove and does no harm.
TEST_F(Queue, FrontUnsetAndFreeChangeTheQueue) {
    t_qelem *a = make(1), *b = make(2), *c = make(3), *d = make(4);
    qelem_set(a);
    qelem_set(b);
    qelem_set(c);
    qelem_front(c); // taken out and put first
    qelem_front(d);
    qelem_unset(b);
    qelem_unset(b);
    sched_dequeue();
    EXPECT_EQ(journal().ids(), (std::vector<int>{4, 3, 1}));

    journal().clear();
    qelem_set(a);
    // The first entry is a, which is freed here by hand, so TearDown must not see it again.
    m_elems.erase(m_elems.begin());
    qelem_free(a);
    qelem_set(b);
    sched_dequeue();
    EXPECT_EQ(journal().ids(), std::vector<int>{2});
    // The tail moves back when the last element leaves.
    qelem_set(c);
    // This empties the queue from its last element. If the tail still pointed at c, the next set
    // would link d behind an element that is no longer queued and d would not run.
    qelem_unset(c);
    qelem_set(d);
    sched_dequeue();
    EXPECT_EQ(journal().ids(), (std::vector<int>{2, 4}));
    // The four calls accept null and do nothing.
    qelem_set(nullptr);
    qelem_unset(nullptr);
    qelem_front(nullptr);
    qelem_free(nullptr);
}

// The idle calls and the plain ones can be mixed on one element. Setting 1, fronting 2 and setting
// 3 gives 2 1 3; 3 is then removed, set again the plain way and removed by the idle form, leaving
// 2 1.
TEST_F(Queue, IdleFormsActOnTheSameQueue) {
    t_qelem *a = make(1), *b = make(2), *c = make(3);
    qelem_idleset(a);
    qelem_idlefront(b);
    qelem_idleset(c);
    qelem_idleunset(c);
    qelem_set(c);
    qelem_idleunset_nolock(c);
    sched_idledequeue(); // the idle queue stays empty
    EXPECT_EQ(journal().size(), 0u);
    sched_dequeue();
    EXPECT_EQ(journal().ids(), (std::vector<int>{2, 1}));
}

struct Where {
    // Starting at -1 tells a callback that did not run from one that read 0.
    short inqueue = -1, inpoll = -1;
};

void *where_tick(void *arg) {
    auto *w = static_cast<Where *>(arg);
    w->inqueue = sched_isinqueue();
    w->inpoll = sched_isinpoll();
    return nullptr;
}

// The flag can be read from inside a callback: 1 during the run, 0 once the tick is over. Running
// the queue does not count as being in the poll.
TEST_F(Queue, InQueueFlagIsSetWhileTheQueueRuns) {
    Where w;
    t_qelem *q = qelem_new(&w, as_method(where_tick));
    qelem_set(q);
    sched_dequeue();
    EXPECT_EQ(w.inqueue, 1);
    EXPECT_EQ(w.inpoll, 0);
    EXPECT_EQ(sched_isinqueue(), 0);
    qelem_free(q);
}

TEST_F(Queue, PrintqueueListsTheQueuedElements) {
    t_qelem *a = make(1), *b = make(2);
    qelem_set(a);
    qelem_set(b);
    char line[64];
    // The capture has to be in place before the queue is printed.
    PostCapture cap;
    sched_printqueue();
    // A line is the position in the queue, counted from 1, then the element's address in
    // hexadecimal.
    std::snprintf(line, sizeof line, "1: %lx", static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(a)));
    EXPECT_TRUE(cap.has(line)) << cap.dump();
    std::snprintf(line, sizeof line, "2: %lx", static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(b)));
    EXPECT_TRUE(cap.has(line)) << cap.dump();
}

// ---- Deferred calls. ----

TEST_F(Queue, DeferOnTheMainThreadRunsAtOnce) {
    Owner *o = new_owner(7);
    t_atom a;
    atom_setlong(&a, 42);
    // On the main thread the function has already run when defer returns, so there is no record to
    // hand back and the result is null.
    EXPECT_EQ(defer(o, log_message_m(), gensym("now"), 1, &a), nullptr);
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal().calls()[0].sel, "now");
    EXPECT_EQ(defer_medium(o, log_message_m(), gensym("medium"), 0, nullptr), nullptr);
    EXPECT_EQ(journal().size(), 2u);
    freeobject(&o->ob);
}

// Off the main thread defer puts its call at the front, so the later one overtakes the earlier: 1,
// then 2 1. defer_medium and defer_low append, giving 2 1 3 4, and the call made on the main
// thread adds 5.
TEST_F(Queue, DeferFromAnotherThreadGoesFirstAndDeferLowLast) {
    Owner *a = new_owner(1), *b = new_owner(2), *c = new_owner(3), *d = new_owner(4), *e = new_owner(5);
    void *records[4] = {};
    elsewhere([&] {
        records[0] = defer(a, log_message_m(), nullptr, 0, nullptr);
        records[1] = defer(b, log_message_m(), nullptr, 0, nullptr);
        records[2] = defer_medium(c, log_message_m(), nullptr, 0, nullptr);
        records[3] = defer_low(d, log_message_m(), nullptr, 0, nullptr);
    });
    for (void *r : records) EXPECT_NE(r, nullptr);
    EXPECT_EQ(journal().size(), 0u);
    EXPECT_NE(defer_low(e, log_message_m(), nullptr, 0, nullptr), nullptr); // queues on the main thread too
    EXPECT_EQ(journal().size(), 0u);
    sched_dequeue();
    EXPECT_EQ(journal().ids(), (std::vector<int>{2, 1, 3, 4, 5}));
    for (auto &call : journal().calls()) EXPECT_TRUE(call.main);
    for (Owner *o : {a, b, c, d, e}) freeobject(&o->ob);
}

TEST_F(Queue, DeferredCallsCarryACopyOfTheirAtoms) {
    t_atom av[2];
    atom_setsym(av, gensym("x"));
    atom_setfloat(av + 1, 0.5f);
    defer_low(nullptr, log_message_m(), gensym("msg"), 2, av);
    // Changed after the call was queued; the expected symbol is still x, so the atoms were copied
    // when defer_low was called.
    atom_setsym(av, gensym("changed"));
    // A negative count is taken as no atoms, and so is a positive count with a null vector on the
    // next line.
    defer_low(nullptr, log_message_m(), gensym("none"), -3, av);
    defer_low(nullptr, log_message_m(), gensym("null"), 4, nullptr);
    sched_dequeue();
    auto calls = journal().calls();
    ASSERT_EQ(calls.size(), 3u);
    // The journal shows -1 for a call without an owner. A null owner does not stop the call.
    EXPECT_EQ(calls[0].id, -1);
    EXPECT_EQ(calls[0].sel, "msg");
    ASSERT_EQ(calls[0].atoms.size(), 2u);
    EXPECT_EQ(atom_getsym(&calls[0].atoms[0]), gensym("x"));
    EXPECT_FLOAT_EQ(atom_getfloat(&calls[0].atoms[1]), 0.5f);
    EXPECT_TRUE(calls[1].atoms.empty());
    EXPECT_TRUE(calls[2].atoms.empty());
}

// The owner has calls waiting at the back, at the front and on the redraw queue. Freeing it must
// clear them from both queues without disturbing the call of the other owner.
TEST_F(Queue, FreeingTheOwnerWithdrawsItsDeferredCalls) {
    Owner *o = new_owner(9);
    Owner *keep = new_owner(10);
    defer_low(o, log_message_m(), nullptr, 0, nullptr);
    elsewhere([o] { defer(o, log_message_m(), nullptr, 0, nullptr); });
    defer_low(keep, log_message_m(), nullptr, 0, nullptr);
    defer_sys_low(o, log_message_m(), nullptr, 0, nullptr);
    EXPECT_EQ(sched_purge_get(&o->ob), 1);
    freeobject(&o->ob);
    sched_dequeue();
    // The redraw queue is run as well, since the call made by defer_sys_low would not show up in
    // sched_dequeue.
    g_zam_flushrate = 0;
    sysqelem_dequeue();
    EXPECT_EQ(journal().ids(), std::vector<int>{10});
    freeobject(&keep->ob);
}

TEST_F(Queue, IdlePriorityCallsAreWithdrawnWithTheirOwnersToo) {
    // Withdrawal, not the magic-word check, keeps a call from reaching an
    // owner whose memory a new object has taken: purge while the owner still
    // carries its magic word, as such a new object would.
    Owner *o = new_owner(11);
    Owner *keep = new_owner(13);
    elsewhere([o] { defer(o, log_message_m(), gensym("idlepriority"), 0, nullptr); });
    // The second owner proves that such calls do run in this tick, so the absence of 11 comes from
    // the purge.
    elsewhere([keep] { defer(keep, log_message_m(), gensym("idlepriority"), 0, nullptr); });
    sched_purgeqelems(o);
    sched_dequeue();
    EXPECT_EQ(journal().ids(), std::vector<int>{13});
    freeobject(&o->ob);
    freeobject(&keep->ob);
}

TEST_F(Queue, DeferredCallIsSkippedWhenTheOwnerLostItsMagic) {
    Owner *o = new_plain(12);
    defer_low(o, log_message_m(), nullptr, 0, nullptr);
    const t_ptr_int magic = o->ob.o_magic;
    o->ob.o_magic = 0;
    sched_dequeue();
    // Put back before freeobject needs a whole object. The tick after this also shows that the
    // skipped call was dropped and not kept for later.
    o->ob.o_magic = magic;
    EXPECT_EQ(journal().size(), 0u);
    sched_dequeue();
    EXPECT_EQ(journal().size(), 0u);
    freeobject(&o->ob);
}

// ---- The redraw queue. ----

struct SysLog {
    std::vector<int> ran;
};

struct SysItem {
    SysLog *log;
    int id;
};

// Redraw callbacks get the element itself as a second argument, unlike the callbacks of the
// main-thread queue above.
void *sys_tick(void *arg, t_sysqelem *) {
    auto *it = static_cast<SysItem *>(arg);
    it->log->ran.push_back(it->id);
    return nullptr;
}

TEST_F(Queue, RedrawQueueRunsTheThrottleOldestFirstOncePerPeriod) {
    SysLog log;
    std::vector<SysItem> items;
    // The elements take addresses inside items, so the vector has to be complete before the first
    // one is made; growing it later could move the entries.
    for (int i = 0; i < 5; i++) items.push_back({&log, i});
    std::vector<t_sysqelem *> xs;
    for (auto &it : items) xs.push_back(sysqelem_new(as_method(sys_tick), &it));
    for (auto *x : xs) sysqelem_set(x);
    sysqelem_set(xs[0]); // already set: stays where it is
    sysqelem_setthrottle(2, nullptr);
    g_zam_flushrate = 0;
    sched_dequeue(); // the main-thread queue does not run them
    EXPECT_TRUE(log.ran.empty());
    sysqelem_dequeue();
    EXPECT_EQ(log.ran, (std::vector<int>{0, 1}));
    // Within the refresh period nothing more runs.
    g_zam_flushrate = 1e9;
    sysqelem_dequeue();
    EXPECT_EQ(log.ran.size(), 2u);
    g_zam_flushrate = 0;
    // Items 2, 3 and 4 are still waiting. With 2 taken out, the throttle of two is just enough for
    // 3 and 4.
    sysqelem_unset(xs[2]);
    sysqelem_dequeue();
    EXPECT_EQ(log.ran, (std::vector<int>{0, 1, 3, 4}));
    t_atom_long old = 0;
    sysqelem_setthrottle(-1, &old);
    EXPECT_EQ(old, 2);
    for (auto *x : xs) sysqelem_free(x);
}

TEST_F(Queue, SysqelemAnswersSetAndUnset) {
    SysLog log;
    SysItem it{&log, 1};
    t_sysqelem *x = sysqelem_new(as_method(sys_tick), &it);
    EXPECT_STREQ(class_of(x)->c_sym->s_name, "sysqelem");
    // Also made by class name, with its function and argument.
    // (object_new reads sixteen argument words: all of them are passed.)
    void *const z = nullptr;
    auto *y = static_cast<t_sysqelem *>(object_new(gensym("nobox"), gensym("sysqelem"),
                                                   as_method(sys_tick), &it, z, z, z, z, z, z, z,
                                                   z, z, z, z, z, z, z));
    ASSERT_NE(y, nullptr);
    sysqelem_set(y);
    g_zam_flushrate = 0;
    sysqelem_dequeue();
    EXPECT_EQ(log.ran, std::vector<int>{1});
    log.ran.clear();
    sysqelem_free(y);
    // The same two operations are reachable as messages of the class, which is how code holding a
    // plain object would call them.
    method set = zgetfn(reinterpret_cast<t_object *>(x), gensym("set"));
    method unset = zgetfn(reinterpret_cast<t_object *>(x), gensym("unset"));
    ASSERT_NE(set, nullptr);
    ASSERT_NE(unset, nullptr);
    set(x);
    unset(x);
    g_zam_flushrate = 0;
    sysqelem_dequeue();
    EXPECT_TRUE(log.ran.empty());
    set(x);
    sysqelem_free(x); // freeing takes it off the list
    // The refresh period is still zero here, so an empty log means the element is gone and not
    // merely held back.
    sysqelem_dequeue();
    EXPECT_TRUE(log.ran.empty());
}

// The main tick leaves the call alone and the redraw pass delivers it. The second pass shows that
// the record is used once.
TEST_F(Queue, DeferSysLowRunsFromTheRedrawQueue) {
    Owner *o = new_owner(13);
    EXPECT_NE(defer_sys_low(o, log_message_m(), gensym("draw"), 0, nullptr), nullptr);
    sched_dequeue();
    EXPECT_EQ(journal().size(), 0u);
    g_zam_flushrate = 0;
    sysqelem_dequeue();
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal().calls()[0].sel, "draw");
    // Nothing is left to run, so the size stays at 1.
    sysqelem_dequeue();
    EXPECT_EQ(journal().size(), 1u);
    freeobject(&o->ob);
}

// ---- Spawned tasks. ----

struct Task {
    // Return values for successive runs: a positive one is the delay to the next run, 0 asks for
    // another run at once, -1 stops the task.
    std::vector<t_atom_long> answers;
    size_t next = 0;
    int runs = 0;
    int freed = 0;
    std::vector<double> times;
    std::string freed_sel;
    // Stays at -1 until the free function has been called.
    t_atom_long freed_argc = -1;
};

// The callbacks find their task here, because most tests spawn without an owner. It must be set
// before the first tick and stay valid until the task has ended.
Task *s_task = nullptr;

void *task_fn(void *owner, t_symbol *, t_atom_long, t_atom *) {
    Task *t = s_task;
    t->runs++;
    t->times.push_back(zam_clock_gettime());
    // A task that has used up its answers gets -1 and stops, so a test cannot leave it repeating
    // by accident.
    const t_atom_long r = t->next < t->answers.size() ? t->answers[t->next++] : -1;
    // The number travels back in the pointer-sized return value.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(r));
}

void *task_free(void *, t_symbol *s, t_atom_long argc, t_atom *) {
    s_task->freed++;
    s_task->freed_sel = s ? s->s_name : "";
    s_task->freed_argc = argc;
    return nullptr;
}

// The run at 1000 answers 100, so the task is due at 1100: nothing happens at 1099. The run at
// 1100 sets the next for 1200, where -1 ends it and the free function gets the original symbol and
// argument count.
TEST_F(Queue, SpawnedTaskRepeatsUntilItsFunctionSaysStop) {
    Task t;
    t.answers = {100, 100, -1};
    s_task = &t;
    t_atom a;
    atom_setlong(&a, 1);
    // poll_at sets the time and sched_dequeue then runs what is due, so the two are called in this
    // order throughout.
    poll_at(1000);
    spawn_new(nullptr, as_method(task_fn), as_method(task_free), gensym("job"), 1, &a,
              0);
    sched_dequeue();
    EXPECT_EQ(t.runs, 1);
    poll_at(1099);
    sched_dequeue();
    EXPECT_EQ(t.runs, 1);
    poll_at(1100);
    sched_dequeue();
    EXPECT_EQ(t.runs, 2);
    poll_at(1200);
    sched_dequeue();
    EXPECT_EQ(t.runs, 3);
    EXPECT_EQ(t.freed, 1);
    EXPECT_EQ(t.freed_sel, "job");
    EXPECT_EQ(t.freed_argc, 1);
    poll_at(1300);
    sched_dequeue();
    EXPECT_EQ(t.runs, 3);
    s_task = nullptr;
}

TEST_F(Queue, SpawnedTaskAnsweringZeroRunsAgainAtOnceAndKillEndsIt) {
    Task t;
    // More answers than the test uses, so the task ends through spawn_kill and not by running out.
    t.answers = {0, 0, 0, 0, 0};
    s_task = &t;
    t_spawn *task = spawn_new(nullptr, as_method(task_fn), as_method(task_free),
                              nullptr, 0, nullptr, 1);
    ASSERT_NE(task, nullptr);
    // With one call per tick, two ticks give exactly two runs.
    sched_setqueuethrottle(1, nullptr);
    sched_dequeue();
    sched_dequeue();
    EXPECT_EQ(t.runs, 2);
    spawn_kill(task);
    // A killed task that was about to run again does not run; its free function is called once.
    sched_dequeue();
    EXPECT_EQ(t.runs, 2);
    EXPECT_EQ(t.freed, 1);
    s_task = nullptr;
}

TEST_F(Queue, SpawnedTaskOfAFreedOwnerIsFreedWithoutRunning) {
    Task t;
    // The answer 0 would be counted in runs if the function were called at all.
    t.answers = {0};
    s_task = &t;
    Owner *o = new_plain(1);
    spawn_new(o, as_method(task_fn), nullptr, nullptr, 0, nullptr, 0);
    const t_ptr_int magic = o->ob.o_magic;
    o->ob.o_magic = 0;
    sched_dequeue();
    // Restored so that freeobject gets the object as it was made.
    o->ob.o_magic = magic;
    EXPECT_EQ(t.runs, 0);
    freeobject(&o->ob);
    s_task = nullptr;
}

} // namespace
