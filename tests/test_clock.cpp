// Clocks, the global poll, private schedulers, the schedule family,
// purging, takeover and the MIDI dispatch of the poll.  Time moves only
// when a test moves it (the timer task is stopped by the fixture).
#include "sched_test_support.h"
#include "midi_chain_probe.h"

#include "core/runtime/sched_internal.h"
#include "midisystem/ring/midiring_internal.h"

#include <cstring>
#include <deque>
#include <memory>

using namespace schedtest;

namespace {

class Clocks : public ManualTime {
protected:
    void SetUp() override {
        ManualTime::SetUp();
        journal().clear();
    }
    void TearDown() override {
        // Clocks go before the base class shuts down, and before m_tags is destroyed with the
        // fixture, since they point at those tags. A test that frees a clock itself has to take it
        // out of m_clocks, or it would be freed twice.
        for (t_clock *c : m_clocks) clock_free(c);
        ManualTime::TearDown();
    }
    // A clock whose callback logs tag id.
    t_clock *make(int id, t_scheduler *s = nullptr) {
        // Tags are allocated one by one so that their addresses stay put when the vector grows; a
        // clock keeps the pointer it was made with.
        m_tags.push_back(std::make_unique<Tag>(Tag{id, {}}));
        t_clock *c = s ? clock_new_withscheduler(m_tags.back().get(), log_tick_m(), s)
                       : clock_new(m_tags.back().get(), log_tick_m());
        m_clocks.push_back(c);
        return c;
    }
    std::vector<std::unique_ptr<Tag>> m_tags;
    std::vector<t_clock *> m_clocks;
};

// ---- Clocks are objects. ----

TEST_F(Clocks, ClockIsAShortHeaderObjectOfClassClock) {
    t_clock *c = make(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(static_cast<t_ptr_uint>(c->c_magic), ZAM_MAGIC);
    t_class *cls = class_of(c);
    ASSERT_NE(cls, nullptr);
    EXPECT_STREQ(cls->c_sym->s_name, "clock");
    EXPECT_TRUE(cls->c_tiny);
    EXPECT_EQ(c->c_state, CLOCK_STATE_IDLE);
    EXPECT_EQ(c->c_word, 0);
    // A null scheduler in the record stands for the global one; make passes one explicitly for
    // clocks of a private scheduler.
    EXPECT_EQ(c->c_sched, nullptr);
}

// ---- Order of firing. ----

struct OrderCase {
    const char *name;
    // The key is time plus offset. {1100, 1} gives 1101 and fires after 1100.5, {1100, -1} gives
    // 1099 and fires before 1099.5, and {1099, 1} ties with {1100, 0}, where the order of setting
    // decides.
    std::vector<std::pair<double, double>> sets; // (time, offset), clock i gets id i
    std::vector<int> expected;
};

TEST_F(Clocks, FireInKeyOrderAndInSettingOrderForEqualKeys) {
    const std::vector<OrderCase> cases = {
        {"same time, setting order", {{1100, 0}, {1100, 0}, {1100, 0}}, {0, 1, 2}},
        {"offset orders after a later time", {{1100, 1}, {1100.5, 0}}, {1, 0}},
        {"earlier first", {{1120, 0}, {1110, 0}, {1100, 0}}, {2, 1, 0}},
        {"negative offset", {{1100, -1}, {1099.5, 0}}, {0, 1}},
        {"equal keys from time and offset", {{1100, 0}, {1099, 1}, {1100, 0}}, {0, 1, 2}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        journal().clear();
        std::vector<t_clock *> cs;
        for (size_t i = 0; i < tc.sets.size(); i++) cs.push_back(make(static_cast<int>(i)));
        for (size_t i = 0; i < tc.sets.size(); i++) clock_fset2(cs[i], tc.sets[i].first, tc.sets[i].second);
        poll_at(1200);
        EXPECT_EQ(journal().ids(), tc.expected);
        // Time goes back to 1000, so that the next row's times lie in the future again.
        poll_at(1000);
    }
}

TEST_F(Clocks, SettingAQueuedClockAgainMovesIt) {
    t_clock *c = make(7);
    clock_set(c, 1100);
    // The second set replaces the first, so nothing is left at 1100 for the poll at 1200 to find.
    clock_set(c, 1300);
    poll_at(1200);
    EXPECT_EQ(journal().size(), 0u);
    clock_fset(c, 1300);
    // Setting the same time twice must not queue the clock twice; the poll at 1400 would show a
    // leftover entry.
    clock_fset(c, 1300);
    poll_at(1300);
    EXPECT_EQ(journal().ids(), std::vector<int>{7});
    poll_at(1400);
    EXPECT_EQ(journal().size(), 1u);
    EXPECT_EQ(c->c_state, CLOCK_STATE_IDLE);
}

// ---- Logical time during a call. ----

struct LateCase {
    // A callback sees its due time while the poll is late by less than the slop, and the poll's
    // time otherwise. With slop 25, 1124.9 is 24.9 late and gives 1100, but 1125 is exactly 25
    // late and gives 1125. With slop 5, 1106 is 6 late and gives 1106.
    double due, poll, slop, expected;
};

TEST_F(Clocks, LateClockRunsAtItsOwnTimeWithinTheSlop) {
    const std::vector<LateCase> cases = {
        {1100, 1100, 25, 1100}, {1100, 1110, 25, 1100}, {1100, 1124.9, 25, 1100},
        {1100, 1125, 25, 1125}, {1100, 1130, 25, 1130}, {1100, 1104, 5, 1100},
        {1100, 1106, 5, 1106},
    };
    t_clock *c = make(1);
    for (const auto &tc : cases) {
        SCOPED_TRACE(testing::Message() << "due " << tc.due << " polled " << tc.poll << " slop " << tc.slop);
        journal().clear();
        sched_setslop(tc.slop, nullptr);
        clock_fset(c, tc.due);
        poll_at(tc.poll);
        auto calls = journal().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_DOUBLE_EQ(calls[0].time, tc.expected);
        EXPECT_TRUE(calls[0].main);
        // Whatever time the callback saw, the logical time after the poll is the poll's own.
        EXPECT_DOUBLE_EQ(zam_clock_gettime(), tc.poll);
    }
}

// Deadlines missed under load fire back to back and run the timer ahead of
// the precise clock; its drift test then pulls it back.  The scheduler's
// time stays where it was until the timer catches up, so a clock set after
// another has fired is not due before it, and the main tick's time update
// does not go back either; a time set anew is taken as it is.
TEST_F(Clocks, LogicalTimeDoesNotStepBackWhenTheTimerIsPulledBack) {
    // With an interval of 1000 each interrupt moves the timer by 1000, so two of them in a row
    // take it from 5000 to 7000 while hardly any real time passes.
    systimer_setinterval(1000);
    systimer_settime(5000);
    mactimer_isr();
    mactimer_isr(); // 7000: two increments ahead of the precise clock
    t_clock *first = make(1), *second = make(2);
    clock_fset(first, 7000);
    sched_poll();
    ASSERT_EQ(journal().ids(), std::vector<int>{1});
    mactimer_isr(); // pulled back to the precise clock: about 6000
    // The raw timer has dropped back, and yet the logical time checked next is still 7000.
    EXPECT_LT(zam_sched::timer_time(), 6500);
    sched_settime();
    EXPECT_DOUBLE_EQ(zam_clock_gettime(), 7000);
    // A delay of 0 counts from the logical time, so the clock is due at 7000. Counted from the
    // timer, it would be due near 6000, before the clock that has already fired.
    clock_fdelay(second, 0);
    sched_poll();
    auto calls = journal().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].id, 2);
    EXPECT_DOUBLE_EQ(calls[1].time, 7000);
    EXPECT_DOUBLE_EQ(zam_clock_gettime(), 7000);
    mactimer_isr(); // the timer catches up and the time moves on with it
    sched_settime();
    EXPECT_GT(zam_clock_gettime(), 7000);
    // Back to small steps before time is set by hand.
    systimer_setinterval(1);
    poll_at(1000); // set anew: back it goes
    EXPECT_DOUBLE_EQ(zam_clock_gettime(), 1000);
}

TEST_F(Clocks, DelaysCountFromTheLogicalTime) {
    poll_at(2000);
    t_clock *a = make(1), *b = make(2), *c = make(3);
    // The integer form raises a negative delay to zero, whereas the double form below takes it as
    // given. So clock 2 is due at 1995 and fires first, and clock 1 follows at 2000.
    clock_delay(a, -5);     // at now
    clock_fdelay(b, -5.0);  // 5 ms in the past
    clock_fdelay2(c, 10, 0.5);
    poll_at(2000);
    auto calls = journal().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].id, 2);
    EXPECT_DOUBLE_EQ(calls[0].time, 1995);
    EXPECT_EQ(calls[1].id, 1);
    EXPECT_DOUBLE_EQ(calls[1].time, 2000);
    poll_at(2010);
    EXPECT_EQ(journal().size(), 2u);
    poll_at(2010.5);
    ASSERT_EQ(journal().size(), 3u);
    // The offset delays the firing but isn't part of the time the callback sees: the key is 2010 +
    // 0.5, so the poll at 2010 passes it by and the one at 2010.5 runs it with time 2010.
    EXPECT_DOUBLE_EQ(journal().calls()[2].time, 2010);
    EXPECT_DOUBLE_EQ(c->c_key, 2010.5);
}

TEST_F(Clocks, TimeQueriesAnswerTheLogicalTime) {
    poll_at(3456.5);
    double t = 0;
    clock_getftime(&t);
    EXPECT_DOUBLE_EQ(t, 3456.5);
    EXPECT_DOUBLE_EQ(zam_clock_gettime(), 3456.5);
    Owner *o = new_plain();
    object_getftime(&o->ob, &t);
    EXPECT_DOUBLE_EQ(t, 3456.5);
    freeobject(&o->ob);
    scheduler_gettime(nullptr, &t);
    EXPECT_DOUBLE_EQ(t, 3456.5);
    // A null result pointer has to be tolerated.
    clock_getftime(nullptr);
}

// ---- Throttle. ----

TEST_F(Clocks, PollRunsAtMostThePollThrottle) {
    for (int i = 0; i < 50; i++) clock_set(make(i), 1100);
    // Fifty clocks are due at once and a poll runs at most twenty: 20, 40, then the last ten, then
    // none. Those left over stay queued, and their order holds across polls.
    const std::vector<size_t> after = {20, 40, 50, 50};
    for (size_t n : after) {
        poll_at(1100);
        EXPECT_EQ(journal().size(), n);
    }
    std::vector<int> expected(50);
    for (int i = 0; i < 50; i++) expected[i] = i;
    EXPECT_EQ(journal().ids(), expected);

    t_atom_long old = 0;
    // -1 reads the setting without changing it, so the next call still reports 20 as the old
    // value.
    sched_setpollthrottle(-1, &old);
    EXPECT_EQ(old, 20);
    sched_setpollthrottle(5, &old);
    EXPECT_EQ(old, 20);
    journal().clear();
    for (int i = 0; i < 12; i++) clock_set(make(i), 1200);
    poll_at(1200);
    EXPECT_EQ(journal().size(), 5u);
}

TEST_F(Clocks, SettingsKeepTheirValueWithMinusOne) {
    double slop = 0;
    sched_setslop(-1, &slop);
    EXPECT_DOUBLE_EQ(slop, 25.0);
    sched_setslop(10.5, &slop);
    sched_setslop(-1, &slop);
    EXPECT_DOUBLE_EQ(slop, 10.5);
    t_atom_long q = 0;
    sched_setqueuethrottle(-1, &q);
    EXPECT_EQ(q, 10);
    // Values beyond 32767, the largest signed 16-bit number, are cut to it.
    sched_setqueuethrottle(100000, nullptr);
    sched_setqueuethrottle(-1, &q);
    EXPECT_EQ(q, 32767);
}

// ---- Unsetting, freeing, callbacks that change the queue. ----

TEST_F(Clocks, UnsetAndFreeWithdrawAClock) {
    t_clock *a = make(1), *b = make(2);
    clock_set(a, 1100);
    clock_set(b, 1100);
    clock_unset(a);
    // Unsetting an idle clock is allowed and changes nothing.
    clock_unset(a);
    EXPECT_EQ(a->c_state, CLOCK_STATE_IDLE);
    // Taken off the fixture's list first, or TearDown would free b a second time.
    m_clocks.erase(std::find(m_clocks.begin(), m_clocks.end(), b));
    clock_free(b);
    poll_at(1100);
    EXPECT_EQ(journal().size(), 0u);
    // Null clocks are accepted by all three calls and ignored.
    clock_unset(nullptr);
    clock_free(nullptr);
    clock_set(nullptr, 5);
}

struct Editor {
    t_clock *unset_me = nullptr;
    t_clock *set_me = nullptr;
    t_clock *self = nullptr;
    int runs = 0;
};

// Does whatever the non-null pointers in the Editor ask for. By the time it runs, its own clock
// has left the queue and can be set again from in here.
void *editing_tick(void *arg) {
    auto *e = static_cast<Editor *>(arg);
    e->runs++;
    if (e->unset_me) clock_unset(e->unset_me);
    if (e->set_me) clock_delay(e->set_me, 0);
    if (e->self) clock_delay(e->self, 10);
    return nullptr;
}

TEST_F(Clocks, CallbacksMaySetAndUnsetClocksIncludingThemselves) {
    Editor e;
    t_clock *editor = clock_new(&e, as_method(editing_tick));
    t_clock *victim = make(1), *late = make(2);
    e.unset_me = victim;
    e.set_me = late;
    // Set before the victim at the same time, so the editor fires first and can still withdraw it.
    clock_set(editor, 1100);
    clock_set(victim, 1100);
    poll_at(1100);
    EXPECT_EQ(e.runs, 1);
    EXPECT_EQ(journal().ids(), std::vector<int>{2}); // victim withdrawn, late run in the same poll
    // Clocks made directly, and not by make, aren't on the fixture's list. This one is freed by
    // hand while the Editor it points at is still in scope.
    clock_free(editor);

    Editor self;
    t_clock *repeat = clock_new(&self, as_method(editing_tick));
    self.self = repeat;
    clock_set(repeat, 1200);
    poll_at(1200);
    EXPECT_EQ(self.runs, 1);
    // The new delay counts from the time the callback ran at: 1200 + 10 = 1210.
    EXPECT_DOUBLE_EQ(repeat->c_time, 1210);
    poll_at(1210);
    EXPECT_EQ(self.runs, 2);
    clock_free(repeat);
}

TEST_F(Clocks, StoppedSchedulerDropsItsClocks) {
    t_clock *a = make(1);
    clock_set(a, 1100);
    // Stopping empties the queue, and a clock set while the scheduler is stopped stays idle.
    // Neither setting comes back later, so the clock is set once more after the restart.
    sched_stop();
    EXPECT_EQ(a->c_state, CLOCK_STATE_IDLE);
    clock_set(a, 1100);
    poll_at(1100);
    EXPECT_EQ(journal().size(), 0u);
    EXPECT_EQ(a->c_state, CLOCK_STATE_IDLE);
    sched_restart();
    clock_set(a, 1100);
    poll_at(1100);
    EXPECT_EQ(journal().size(), 1u);
}

// ---- Where a callback runs. ----

struct Where {
    // Starting at -1 tells a callback that never ran from one that read 0.
    short inpoll = -1, isr_ = -1, inqueue = -1;
    void *pad[2] = {}; // a clock owner is at least an object header
};

void *where_tick(void *arg) {
    auto *w = static_cast<Where *>(arg);
    w->inpoll = sched_isinpoll();
    w->isr_ = isr();
    w->inqueue = sched_isinqueue();
    return nullptr;
}

TEST_F(Clocks, InPollFlagIsSetDuringTheMainThreadPoll) {
    Where w;
    t_clock *c = clock_new(&w, as_method(where_tick));
    clock_set(c, 1100);
    poll_at(1100);
    // On the main thread the poll raises its own flag but not the interrupt one, and has to lower
    // it again when done.
    EXPECT_EQ(w.inpoll, 1);
    EXPECT_EQ(w.isr_, 0);
    EXPECT_EQ(w.inqueue, 0);
    EXPECT_EQ(sched_isinpoll(), 0);
    EXPECT_EQ(isr(), 0);
    clock_free(c);
}

// ---- Private schedulers. ----

TEST_F(Clocks, PrivateSchedulerRunsDueClocksAtTheirOwnTimes) {
    t_scheduler *s = scheduler_new();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(class_of(s)->c_sym->s_name, "scheduler");
    clock_fset(make(10, s), 10);
    clock_fset(make(20, s), 20);
    clock_fset(make(60, s), 60);
    poll_at(5000); // the global poll does not touch them
    EXPECT_EQ(journal().size(), 0u);

    // Clocks 10 and 20 are 40 and 30 behind, beyond the global slop of 25, and still see their own
    // times: a private run applies no such limit. Afterwards its scheduler stands at 50, none is
    // current, and the global time hasn't moved.
    scheduler_run(s, 50);
    auto calls = journal().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].id, 10);
    EXPECT_DOUBLE_EQ(calls[0].time, 10);
    EXPECT_EQ(calls[1].id, 20);
    EXPECT_DOUBLE_EQ(calls[1].time, 20);
    double t = 0;
    scheduler_gettime(s, &t);
    EXPECT_DOUBLE_EQ(t, 50);
    EXPECT_EQ(scheduler_get(), nullptr);
    EXPECT_DOUBLE_EQ(zam_clock_gettime(), 5000);

    scheduler_run(s, 70);
    ASSERT_EQ(journal().size(), 3u);
    EXPECT_DOUBLE_EQ(journal().calls()[2].time, 60);
    // Clocks of a private scheduler are freed before it, and the list is cleared so that TearDown
    // doesn't free them again.
    for (t_clock *c : m_clocks) clock_free(c);
    m_clocks.clear();
    scheduler_free(s);
}

TEST_F(Clocks, SchedulerIsAClassOfTheNoboxNamespace) {
    // object_new reads sixteen argument words whatever the constructor
    // takes: all of them are passed.
    void *const z = nullptr;
    auto *s = static_cast<t_scheduler *>(
        object_new(gensym("nobox"), gensym("scheduler"), z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z));
    ASSERT_NE(s, nullptr);
    t_clock *c = make(1, s);
    clock_fset(c, 3);
    // A clock due exactly at the time of the run is included.
    scheduler_run(s, 3);
    EXPECT_EQ(journal().size(), 1u);
    clock_free(c);
    m_clocks.clear();
    object_free(s);
}

TEST_F(Clocks, PrivateSchedulerRunsAtMostTwentyClocksARun) {
    t_scheduler *s = scheduler_new();
    for (int i = 0; i < 25; i++) clock_fset(make(i, s), 1);
    // All 25 are due, but one run takes 20; the second run, at the same time, picks up the other
    // five.
    scheduler_run(s, 10);
    EXPECT_EQ(journal().size(), 20u);
    scheduler_run(s, 10);
    EXPECT_EQ(journal().size(), 25u);
    for (t_clock *c : m_clocks) clock_free(c);
    m_clocks.clear();
    scheduler_free(s);
}

TEST_F(Clocks, ShiftMovesTheSchedulerAndItsClocks) {
    t_scheduler *s = scheduler_new();
    scheduler_settime(s, 5);
    t_clock *c = make(1, s);
    clock_fset2(c, 60, 0.5);
    // Time, clock and key move together by 100: the scheduler from 5 to 105, the clock's time from
    // 60 to 160 and its key from 60.5 to 160.5.
    scheduler_shift(s, 100);
    double t = 0;
    scheduler_gettime(s, &t);
    EXPECT_DOUBLE_EQ(t, 105);
    EXPECT_DOUBLE_EQ(c->c_time, 160);
    EXPECT_DOUBLE_EQ(c->c_key, 160.5);
    scheduler_run(s, 159);
    EXPECT_EQ(journal().size(), 0u);
    // The clock runs at 160 although its key is 160.5. A private run goes by the time without the
    // offset, while the global poll waits for the key, as the test of delays above shows.
    scheduler_run(s, 160);
    EXPECT_EQ(journal().size(), 1u);
    clock_free(c);
    m_clocks.clear();
    scheduler_free(s);
}

TEST_F(Clocks, DelayOnAPrivateSchedulerCountsFromItsTime) {
    t_scheduler *s = scheduler_new();
    scheduler_settime(s, 500);
    t_clock *c = make(1, s);
    clock_fdelay(c, 10);
    // The delay is added to this scheduler's 500, so 509 is too early and 510 is due.
    scheduler_run(s, 509);
    EXPECT_EQ(journal().size(), 0u);
    scheduler_run(s, 510);
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_DOUBLE_EQ(journal().calls()[0].time, 510);
    clock_free(c);
    m_clocks.clear();
    scheduler_free(s);
}

TEST_F(Clocks, FreeingASchedulerUnsetsItsClocksAndLeavesIt) {
    t_scheduler *s = scheduler_new();
    t_clock *c = make(1, s);
    clock_fset(c, 10);
    // scheduler_set returns the scheduler it replaces, and null stands for the global one.
    t_scheduler *prev = scheduler_set(s);
    EXPECT_EQ(prev, nullptr);
    EXPECT_EQ(scheduler_get(), s);
    // Freeing the current scheduler makes the global one current again and leaves its clock idle.
    // The clock itself still belongs to the caller.
    scheduler_free(s);
    EXPECT_EQ(scheduler_get(), nullptr);
    EXPECT_EQ(c->c_state, CLOCK_STATE_IDLE);
    // Its idle clock can still be freed.
    clock_free(c);
    m_clocks.clear();
}

TEST_F(Clocks, MainThreadSchedulerFollowsTheLogicalTime) {
    // With 0 the answer is null, which is how the global scheduler is named elsewhere. With 1
    // there is one lasting object, so the test doesn't free it.
    EXPECT_EQ(scheduler_getglobal(0), nullptr);
    t_scheduler *m = scheduler_getglobal(1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(scheduler_getglobal(1), m);
    poll_at(7000);
    // The tick carries the logical time over to the main thread's scheduler. At the second tick
    // the clock due at 7050 sees 7050, while the scheduler ends at 7060.
    scheduler_tickmainthread();
    double t = 0;
    scheduler_gettime(m, &t);
    EXPECT_DOUBLE_EQ(t, 7000);
    t_clock *c = make(1, m);
    clock_fset(c, 7050);
    poll_at(7060);
    scheduler_tickmainthread();
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_DOUBLE_EQ(journal().calls()[0].time, 7050);
    scheduler_gettime(m, &t);
    EXPECT_DOUBLE_EQ(t, 7060);
}

TEST_F(Clocks, NullSchedulerMeansTheGlobalTime) {
    scheduler_settime(nullptr, 4321);
    EXPECT_DOUBLE_EQ(zam_clock_gettime(), 4321);
    // settime on a null scheduler sets the global time, but run and shift on null do nothing.
    scheduler_run(nullptr, 10);
    scheduler_shift(nullptr, 10);
    EXPECT_DOUBLE_EQ(zam_clock_gettime(), 4321);
}

// ---- The schedule family. ----

TEST_F(Clocks, ScheduleDelayCallsOnceWithCopiedAtoms) {
    Owner *o = new_owner(5);
    t_atom av[3];
    atom_setlong(av, 1);
    atom_setfloat(av + 1, 2.5f);
    atom_setsym(av + 2, gensym("three"));
    schedule_delay(o, log_message_m(), 10, gensym("foo"), 3, av);
    // Changed after scheduling: the call must still deliver 1, which shows that the atoms were
    // copied.
    atom_setlong(av, 99);
    poll_at(1009);
    EXPECT_EQ(journal().size(), 0u);
    poll_at(1010);
    auto calls = journal().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 5);
    EXPECT_EQ(calls[0].sel, "foo");
    ASSERT_EQ(calls[0].atoms.size(), 3u);
    EXPECT_EQ(atom_getlong(&calls[0].atoms[0]), 1);
    EXPECT_FLOAT_EQ(atom_getfloat(&calls[0].atoms[1]), 2.5f);
    EXPECT_EQ(atom_getsym(&calls[0].atoms[2]), gensym("three"));
    EXPECT_DOUBLE_EQ(calls[0].time, 1010);
    poll_at(1100);
    EXPECT_EQ(journal().size(), 1u);
    freeobject(&o->ob);
}

struct ScheduleCase {
    const char *name;
    void (*call)(void *owner, method fn);
    // Delays count from the fixture's time of 1000, so 2.5 fires at 1002.5. An absolute time in
    // the past and a negative delay are both raised to the present: quiet at 999, due at 1000.
    double quiet, fires; // polled at quiet: not yet; at fires: runs
};

TEST_F(Clocks, ScheduleFormsQueueAtTheirTimes) {
    const std::vector<ScheduleCase> cases = {
        {"schedule absolute", [](void *o, method f) { schedule(o, f, 1050, nullptr, 0, nullptr); }, 1049, 1050},
        {"schedulef absolute", [](void *o, method f) { schedulef(o, f, 1020.5, nullptr, 0, nullptr); }, 1020, 1020.5},
        {"schedule in the past", [](void *o, method f) { schedule(o, f, 900, nullptr, 0, nullptr); }, 999, 1000},
        {"negative delay", [](void *o, method f) { schedule_delay(o, f, -20, nullptr, 0, nullptr); }, 999, 1000},
        {"double delay", [](void *o, method f) { schedule_fdelay(o, f, 2.5, nullptr, 0, nullptr); }, 1002, 1002.5},
        {"null owner", [](void *, method f) { schedule_delay(nullptr, f, 3, nullptr, 0, nullptr); }, 1002, 1003},
    };
    Owner *o = new_owner(3);
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        journal().clear();
        // Puts the time back, since the previous row moved it past the start that this row counts
        // from.
        poll_at(1000);
        tc.call(o, log_message_m());
        poll_at(tc.quiet);
        EXPECT_EQ(journal().size(), 0u);
        poll_at(tc.fires);
        EXPECT_EQ(journal().size(), 1u);
    }
    freeobject(&o->ob);
}

TEST_F(Clocks, ScheduleDeferRunsAtOnceWhenFiredOnTheMainThread) {
    Owner *o = new_owner(4);
    schedule_defer(o, log_message_m(), 5, gensym("later"), 0, nullptr);
    schedule_fdefer(o, log_message_m(), 5.0, gensym("later"), 0, nullptr);
    // The poll already runs on the main thread, so there is nothing to defer to and both calls
    // happen inside it.
    poll_at(1005);
    auto calls = journal().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].main);
    EXPECT_EQ(calls[0].sel, "later");
    freeobject(&o->ob);
}

TEST_F(Clocks, ScheduledCallIsSkippedWhenTheOwnerLostItsMagic) {
    Owner *o = new_owner(6);
    schedule_delay(o, log_message_m(), 1, nullptr, 0, nullptr);
    const t_ptr_int magic = o->ob.o_magic;
    // Clearing the magic word makes the owner look like freed memory. It is put back before
    // freeobject, which needs a valid object.
    o->ob.o_magic = 0;
    poll_at(1001);
    o->ob.o_magic = magic;
    EXPECT_EQ(journal().size(), 0u);
    poll_at(1100);
    EXPECT_EQ(journal().size(), 0u); // the record went with the skipped call
    freeobject(&o->ob);
}

TEST_F(Clocks, ScheduleJoinsTheCurrentPrivateScheduler) {
    t_scheduler *s = scheduler_new();
    t_scheduler *prev = scheduler_set(s);
    schedule_delay(nullptr, log_message_m(), 10, nullptr, 0, nullptr);
    // The scheduler that is current at the moment of scheduling is the one that counts. Switching
    // back doesn't move the call, so the global poll at 9000 misses it.
    scheduler_set(prev);
    poll_at(9000);
    EXPECT_EQ(journal().size(), 0u);
    scheduler_run(s, 10);
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_DOUBLE_EQ(journal().calls()[0].time, 10);
    scheduler_free(s);
}

// ---- Purging. ----

TEST_F(Clocks, PurgeBitOfNonObjectsIsRefusedWithAMessage) {
    // Four null words give the check something readable to look at that carries no magic word.
    struct {
        void *w[4];
    } fake = {{nullptr, nullptr, nullptr, nullptr}};
    const std::vector<t_object *> bad = {nullptr, reinterpret_cast<t_object *>(&fake)};
    for (t_object *x : bad) {
        PostCapture cap;
        sched_purge_set(x);
        EXPECT_EQ(sched_purge_get(x), 0);
        EXPECT_TRUE(cap.has("trying to set purgebit on non object")) << cap.dump();
        EXPECT_TRUE(cap.has("trying to get purgebit on non object")) << cap.dump();
    }
}

TEST_F(Clocks, FreeingTheOwnerWithdrawsItsClocksAndScheduledCalls) {
    Owner *o = new_owner(8);
    // The bit is kept on the owner's class, as the flag test below shows, and freeing an object of
    // a marked class withdraws its clocks.
    sched_purge_set(&o->ob);
    EXPECT_EQ(sched_purge_get(&o->ob), 1);
    EXPECT_TRUE(class_of(o)->c_flags & CLASS_FLAG_PURGE);
    t_clock *c = make(1);
    clock_setowner(c, &o->ob);
    EXPECT_EQ(c->c_purgeowner, &o->ob);
    clock_set(c, 1100);
    schedule_delay(o, log_message_m(), 100, nullptr, 0, nullptr);
    // A private scheduler's pending call goes too.
    t_scheduler *s = scheduler_new();
    t_scheduler *prev = scheduler_set(s);
    schedule_delay(o, log_message_m(), 5, nullptr, 0, nullptr);
    scheduler_set(prev);

    freeobject(&o->ob);
    // Freeing the owner makes the clock idle but doesn't free it; that is still up to the fixture.
    EXPECT_EQ(c->c_state, CLOCK_STATE_IDLE);
    poll_at(1100);
    scheduler_run(s, 100);
    EXPECT_EQ(journal().size(), 0u);
    scheduler_free(s);
}

void *marked_setup(void *) {
    c_new(gensym("schedtest_marked"), nullptr, sizeof(Owner), 0, 0);
    return nullptr;
}

TEST_F(Clocks, ClockSetownerMarksTheOwnersClass) {
    // The class is built on the first call and kept in this static, so its flags survive when the
    // test is repeated in one process.
    static t_messlist *cls = nullptr;
    auto *m = static_cast<Owner *>(obj_new(&cls, as_method(marked_setup)));
    ASSERT_NE(m, nullptr);
    class_of(m)->c_flags &= ~CLASS_FLAG_PURGE; // as built, before any run of this test
    EXPECT_EQ(sched_purge_get(&m->ob), 0);
    t_clock *c = make(2);
    clock_setowner(c, &m->ob);
    EXPECT_EQ(sched_purge_get(&m->ob), 1);
    // A null owner cuts the link, so freeing the object afterwards no longer concerns this clock.
    clock_setowner(c, nullptr);
    EXPECT_EQ(c->c_purgeowner, nullptr);
    freeobject(&m->ob);
    // clock_setowner is also the thing of the symbol "clock_setowner".
    EXPECT_EQ(reinterpret_cast<void *>(gensym("clock_setowner")->s_thing), reinterpret_cast<void *>(&clock_setowner));
}

TEST_F(Clocks, PurgeLeavesClocksOfClassesWithoutTheFlag) {
    Owner *o = new_plain(1);
    EXPECT_EQ(sched_purge_get(&o->ob), 0);
    t_clock *c = make(2);
    // Stored directly, because clock_setowner would mark the class. Purging then skips the clock
    // although its owner matches.
    c->c_purgeowner = &o->ob;
    clock_set(c, 1100);
    sched_purgeclocks(o);
    EXPECT_EQ(c->c_state, CLOCK_STATE_QUEUED);
    clock_unset(c);
    freeobject(&o->ob);
}

// ---- Takeover. ----

t_sched_takeover *takeover() { return reinterpret_cast<t_sched_takeover *>(gensym("__takeover")->s_thing); }

TEST_F(Clocks, TakeoverRecordIsBoundAtStartUp) {
    t_sched_takeover *r = takeover();
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->t_action, nullptr);
    EXPECT_NE(r->t_settakeover, nullptr);
    EXPECT_DOUBLE_EQ(r->t_samplerate, 44.1);
    EXPECT_DOUBLE_EQ(r->t_sampleperiod, 1.0 / 44.1);
    EXPECT_DOUBLE_EQ(r->t_samplerate2, 44.1);
    EXPECT_DOUBLE_EQ(r->t_sampleperiod2, 1.0 / 44.1);
    ASSERT_NE(r->t_zero, nullptr);
    EXPECT_EQ(*r->t_zero, 0);
    ASSERT_NE(r->t_overdrive, nullptr);
    ASSERT_NE(r->t_inaction, nullptr);
    // The record points at the live overdrive flag, so a change shows through the pointer without
    // the record being fetched again.
    sched_setoverdrive(1);
    EXPECT_EQ(*r->t_overdrive, 1);
    sched_setoverdrive(0);
    EXPECT_EQ(*r->t_overdrive, 0);
    EXPECT_DOUBLE_EQ(r->t_logicaltime, zam_clock_gettime());
    // The symbol carries the number 1 in place of an object, so this binding must not be followed
    // as a pointer.
    EXPECT_EQ(gensym("##_initialenable_##")->s_thing, reinterpret_cast<t_object *>(1));
    EXPECT_NE(gensym("##suspend##")->s_thing, nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(gensym("sched_start")->s_thing), reinterpret_cast<void *>(&systimer_start));
}

TEST_F(Clocks, DriverThatTakesOverRunsThePollItself) {
    t_sched_takeover *r = takeover();
    sched_setoverdrive(1);
    // The takeover sets the logical time from the timer. Its exact value can't be known, so it is
    // bracketed by one reading before and one after.
    const double before = systimer_gettime();
    sched_set_takeover(r);
    const double after = systimer_gettime();
    EXPECT_GE(zam_clock_gettime(), before);
    EXPECT_LE(zam_clock_gettime(), after);
    EXPECT_EQ(systimer_started(), 0);

    t_clock *c = make(1);
    clock_fset(c, 5000);
    // The driver first writes its time into the record and then calls the action, which polls at
    // 5010. The clock is 10 late, within the slop, and sees 5000.
    r->t_logicaltime = 5010;
    reinterpret_cast<void (*)(void)>(r->t_action)();
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_DOUBLE_EQ(journal().calls()[0].time, 5000);

    // Without overdrive the action polls nothing.
    sched_setoverdrive(0);
    clock_fset(c, 5010);
    systimer_takeaction();
    EXPECT_EQ(journal().size(), 1u);
    // Giving the poll back hands the driver's time to the timer.
    sched_set_takeover(nullptr);
    sched_settime();
    EXPECT_DOUBLE_EQ(zam_clock_gettime(), 5010);
}

TEST_F(Clocks, ActionWhileAnotherRunsLeavesThePollToIt) {
    sched_setoverdrive(1);
    t_clock *c = make(1);
    clock_fset(c, 900);
    // Raising the interrupt flag by hand imitates an action that is still running. The nested
    // action returns without polling and the overdue clock waits for the next one.
    EXPECT_EQ(isr_set(1), 0);
    systimer_takeaction();
    EXPECT_EQ(journal().size(), 0u);
    EXPECT_EQ(isr_set(0), 1);
    systimer_takeaction();
    EXPECT_EQ(journal().size(), 1u);
    sched_setoverdrive(0);
}

TEST_F(Clocks, PreemptActsOnlyWhileTakenOver) {
    // The first argument is the former state and the second the new one. With no driver in charge,
    // neither change touches the timer.
    sched_preempt(0, 1);
    sched_preempt(1, 0);
    EXPECT_EQ(systimer_started(), 0);
    sched_set_takeover(takeover());
    scheduler_settime(nullptr, 6000);
    sched_preempt(1, 0); // on -> off: the timer runs again from the logical time
    EXPECT_EQ(systimer_started(), 1);
    sched_preempt(0, 1); // off -> on: the timer stops
    EXPECT_EQ(systimer_started(), 0);
    sched_set_takeover(nullptr);
}

// ---- The stop keys, alerts and suspension. ----

int s_keys_held = 0;
// Takes the place of the real keyboard test, so a test can press and release the stop keys by
// changing a number.
int keys_probe() { return s_keys_held; }

TEST_F(Clocks, StopKeysStopTheSchedulerUnlessIgnoredOrSuspended) {
    sched_setcancelprobe(keys_probe);
    s_keys_held = 1;
    t_clock *c = make(1);
    {
        PostCapture cap;
        clock_set(c, 1100);
        // The poll sees the keys and stops the scheduler before the due clock runs. Letting go of
        // the keys isn't enough afterwards; sched_restart is needed.
        poll_at(1100);
        EXPECT_EQ(journal().size(), 0u);
        EXPECT_TRUE(cap.contains("Choose Resume to restart the scheduler.")) << cap.dump();
    }
    s_keys_held = 0;
    clock_set(c, 1100);
    poll_at(1100);
    EXPECT_EQ(journal().size(), 0u); // stopped until restarted
    sched_restart();

    s_keys_held = 1;
    // While the scheduler is suspended, held keys have no effect and the clock fires.
    sched_suspend();
    clock_set(c, 1100);
    poll_at(1100);
    EXPECT_EQ(journal().size(), 1u);
    sched_resume();

    // Returns the former setting, 0 here and 1 when it is switched off below.
    EXPECT_EQ(sched_ignorecancel(1), 0);
    clock_set(c, 1200);
    poll_at(1200);
    EXPECT_EQ(journal().size(), 2u);
    EXPECT_EQ(sched_ignorecancel(0), 1);
    // Still ignored for 1,000 ms more.
    clock_set(c, 2199);
    // The switch-off came at 1200 and takes effect 1000 later, so 2199 is still covered. The poll
    // at 2200 ends it, and at 2300 the held keys stop the scheduler again, leaving the count at 3.
    poll_at(2199);
    EXPECT_EQ(journal().size(), 3u);
    poll_at(2200); // the reset runs in this poll
    clock_set(c, 2300);
    poll_at(2300);
    EXPECT_EQ(journal().size(), 3u);
    s_keys_held = 0;
    // The last poll stopped the scheduler, so it is restarted and the probe removed for the tests
    // that follow.
    sched_restart();
    sched_setcancelprobe(nullptr);
}

TEST_F(Clocks, SuspendAndResumeArePostedWhenDebugging) {
    // The global debug setting is saved here and put back before the checks.
    const short debug = g_zam_debug;
    g_zam_debug = 1;
    PostCapture cap;
    sched_suspend();
    sched_resume();
    g_zam_debug = debug;
    EXPECT_TRUE(cap.has("sched_suspend")) << cap.dump();
    EXPECT_TRUE(cap.has("sched_resume")) << cap.dump();
}

TEST_F(Clocks, TakedumpListsTheQueue) {
    t_clock *a = make(1), *b = make(2);
    // The listing is sorted by key and shows the key before the time. So b comes first with 1050,
    // and a follows with key 1100.25 and time 1100.
    clock_fset2(a, 1100, 0.25);
    clock_fset(b, 1050);
    PostCapture cap;
    sched_takedump();
    EXPECT_TRUE(cap.has("time 1000.0000")) << cap.dump();
    EXPECT_TRUE(cap.has("  1: t  1050.00  1050.00     0")) << cap.dump();
    EXPECT_TRUE(cap.has("  2: t  1100.25  1100.00     0")) << cap.dump();
}

TEST_F(Clocks, SetclockServiceWithoutASetclockActsOnTheScheduler) {
    t_clock *c = make(1);
    // A null setclock means the scheduler itself: 15 from 1000 is due at 1015.
    setclock_fdelay(nullptr, c, 15);
    EXPECT_EQ(c->c_state, CLOCK_STATE_QUEUED);
    setclock_unset(nullptr, c);
    EXPECT_EQ(c->c_state, CLOCK_STATE_IDLE);
    setclock_fdelay(nullptr, c, 15);
    poll_at(1015);
    EXPECT_EQ(journal().size(), 1u);
}

// ---- MIDI dispatch from the poll. ----
//
// The MIDI port system's driver test is stood in for here (this definition
// takes the name the scheduler calls), and probes take the place of the
// input objects in their chains.

struct MidiCall {
    std::string chain;
    std::vector<long> values;
    double time;
};

std::vector<MidiCall> s_midi;
std::vector<std::string> s_order; // channel-message calls and clock calls, in order
int s_driver = 0;

} // namespace

extern "C" {
// The label gives this function the linker name that the scheduler calls. It stands on a separate
// declaration because a definition can't carry one.
short fake_usingdriver(void) __asm__("sysmidi_usingdriver");
short fake_usingdriver(void) { return static_cast<short>(s_driver); }

}

namespace {

t_midiportinfo new_port(short offset = 0) {
    t_midiportinfo p;
    std::memset(&p, 0, sizeof p);
    p.p_offset = offset;
    // -1 means that no status byte has come yet, so data bytes arriving first are dropped and not
    // taken for running status.
    p.p_status = -1;
    return p;
}

// The port keeps the pointer to the bytes, which die with this call, so p_data must not be read
// after send returns.
void send(t_midiportinfo *port, std::vector<unsigned char> bytes, double time = 1000) {
    sched_midipacket(port, bytes.data(), time, static_cast<t_atom_long>(bytes.size()));
}

class Midi : public Clocks {
protected:
    std::unique_ptr<midiprobe::Chains> m_chains;
    void SetUp() override {
        Clocks::SetUp();
        s_midi.clear();
        m_chains = std::make_unique<midiprobe::Chains>();
        midiprobe::heard() = [](const midiprobe::Probe *p, t_midiportinfo *, const std::vector<long> &v) {
            const std::string chain = p->chain;
            // Channel messages with three values are noted for the order test. Program, pressure
            // and bend calls carry two values and so stay out of s_order.
            if (v.size() == 3 && chain != "raw" && chain != "sysex" && chain != "rt") s_order.push_back(chain);
            s_midi.push_back({chain, v, zam_clock_gettime()});
        };
    }
    void TearDown() override {
        s_driver = 0;
        // Packets still waiting in the ring are dropped and the callback is cleared before the
        // probes go, so nothing reaches the next test.
        zam_midi::ring_reset();
        midiprobe::heard() = nullptr;
        m_chains.reset();
        Clocks::TearDown();
    }
};

struct ParseCase {
    const char *name;
    short offset;
    std::vector<std::vector<unsigned char>> packets;
    // Channels count from 1 and the port's offset is added: 0x93 is channel 3 + 1, and with offset
    // 16 it becomes 20. A note off arrives as a note with velocity 0 whatever its own velocity,
    // and a bend of {0, 64} passes on just the 64.
    std::vector<std::pair<std::string, std::vector<long>>> expected; // channel-message calls only
};

TEST_F(Midi, PacketsReachTheChainOfTheirMessage) {
    const std::vector<ParseCase> cases = {
        {"note on", 0, {{0x90, 60, 100}}, {{"note", {60, 100, 1}}}},
        {"note off has velocity 0", 0, {{0x80, 60, 64}}, {{"note", {60, 0, 1}}}},
        {"channel offset", 16, {{0x93, 60, 100}}, {{"note", {60, 100, 20}}}},
        {"poly pressure", 0, {{0xA0, 60, 30}}, {{"poly", {60, 30, 1}}}},
        {"control", 0, {{0xB1, 7, 127}}, {{"ctl", {7, 127, 2}}}},
        {"program", 0, {{0xC0, 5}}, {{"pgm", {5, 1}}}},
        {"channel pressure", 0, {{0xDF, 40}}, {{"touch", {40, 16}}}},
        {"bend takes the second byte", 0, {{0xE0, 0, 64}}, {{"bend", {64, 1}}}},
        {"running status", 0, {{0x90, 60, 100}, {61, 90}}, {{"note", {60, 100, 1}}, {"note", {61, 90, 1}}}},
        {"system common does nothing", 0, {{0xF2, 1, 2}}, {}},
        {"no status yet", 0, {{60, 100}}, {}},
        {"short packet is not read past its end", 0, {{0x90, 60}}, {}},
        {"sysex run", 0, {{0xF0, 1, 2}, {3, 4}, {5, 0xF7}, {0x90, 1, 2}}, {{"note", {1, 2, 1}}}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        s_midi.clear();
        // A new port for each row, so that running status or an open sysex run can't leak into the
        // next.
        t_midiportinfo port = new_port(tc.offset);
        for (const auto &p : tc.packets) send(&port, p);
        std::vector<std::pair<std::string, std::vector<long>>> got;
        size_t raw = 0;
        for (const auto &c : s_midi) {
            if (c.chain == "raw") raw++;
            else if (c.chain != "sysex") got.push_back({c.chain, c.values});
        }
        EXPECT_EQ(got, tc.expected);
        EXPECT_EQ(raw, tc.packets.size()); // every packet goes to the raw input objects
    }
}

TEST_F(Midi, RealTimeBytesGoToTheRealTimeObjectsAlone) {
    t_midiportinfo port = new_port();
    // The byte after 0xF8 isn't parsed, and not even the raw objects hear the packet.
    send(&port, {0xF8, 0x90});
    ASSERT_EQ(s_midi.size(), 1u);
    EXPECT_EQ(s_midi[0].chain, "rt");
    EXPECT_EQ(s_midi[0].values, std::vector<long>{0xF8});
}

TEST_F(Midi, SysexRunGoesToTheSysexObjectsUntilItsEnd) {
    t_midiportinfo port = new_port();
    send(&port, {0xF0, 1, 2});
    send(&port, {3, 0xF7});
    send(&port, {0x90, 1, 2});
    std::vector<std::vector<long>> sysex;
    for (const auto &c : s_midi)
        if (c.chain == "sysex") sysex.push_back(c.values);
    EXPECT_EQ(sysex, (std::vector<std::vector<long>>{{0xF0, 1, 2}, {3, 0xF7}}));
    // The packet holding 0xF7 still belongs to the run and ends it, so the note after it is parsed
    // as usual.
    EXPECT_EQ(port.p_sysex, 0);
    // Without system-exclusive objects no run starts.
    m_chains->remove(&g_midi_sysexin);
    s_midi.clear();
    send(&port, {0xF0, 1, 2});
    EXPECT_EQ(port.p_sysex, 0);
}

TEST_F(Midi, PacketSetsTheTimeOfItsScheduler) {
    t_midiportinfo port = new_port();
    unsigned char note[] = {0x90, 60, 1};
    sched_midipacket(&port, note, 1234.5, 3);
    ASSERT_FALSE(s_midi.empty());
    EXPECT_DOUBLE_EQ(s_midi.back().time, 1234.5);
    // The port refers to the caller's buffer and not to a copy.
    EXPECT_EQ(port.p_data, note);
    EXPECT_EQ(port.p_length, 3);
    t_scheduler *s = scheduler_new();
    sched_midipacket_scheduler(&port, note, 77, 3, s);
    double t = 0;
    scheduler_gettime(s, &t);
    EXPECT_DOUBLE_EQ(t, 77);
    scheduler_free(s);
    // A null port is tolerated.
    sched_midipacket(nullptr, note, 1, 3);
}

// Ignores its argument, which is why the clocks using it can be made with a null owner.
void *order_tick(void *) {
    s_order.push_back("clock");
    return nullptr;
}

TEST_F(Midi, PollInterleavesPacketsAndClocksAndRestampsLatePackets) {
    s_driver = 1;
    s_order.clear();
    // A port of the real port system, whose packets go through the real
    // input ring.
    t_midiportinfo *port = sysmidi_createport(sysmidi_uniqueid(), 0, gensym("clocktest"), nullptr, 1, 1);
    ASSERT_NE(port, nullptr);
    auto enq = [port](std::vector<unsigned char> bytes, double stamp) {
        sysmidi_enqbigpacket(port, bytes.data(), stamp, static_cast<t_atom_long>(bytes.size()), 0);
    };
    t_clock *c1 = clock_new(nullptr, as_method(order_tick));
    t_clock *c2 = clock_new(nullptr, as_method(order_tick));
    clock_set(c1, 2000);
    clock_set(c2, 2000);
    enq({0x90, 1, 1}, 1999);
    enq({0x90, 2, 1}, 2000 - 1500); // too late: stamped with the poll's time
    poll_at(2000);
    // A pass takes one packet and then one clock, so the two kinds alternate even though both
    // clocks are due together. The late packet is heard at 2000 and not at 500.
    EXPECT_EQ(s_order, (std::vector<std::string>{"note", "clock", "note", "clock"}));
    std::vector<double> note_times;
    for (const auto &c : s_midi)
        if (c.chain == "note") note_times.push_back(c.time);
    ASSERT_EQ(note_times.size(), 2u);
    EXPECT_DOUBLE_EQ(note_times[0], 1999);
    EXPECT_DOUBLE_EQ(note_times[1], 2000);
    EXPECT_DOUBLE_EQ(zam_clock_gettime(), 2000);
    clock_free(c1);
    clock_free(c2);

    // Packets alone keep the poll going, one a pass, up to the throttle.
    s_midi.clear();
    for (int i = 0; i < 25; i++) enq({0x90, 3, 1}, 2000);
    poll_at(2000);
    size_t notes = 0;
    for (const auto &c : s_midi)
        if (c.chain == "note") notes++;
    // Twenty of the 25 packets get through in one poll; five stay in the ring. They give the next
    // check something to miss when no driver is in use.
    EXPECT_EQ(notes, 20u);
    // Without a driver in use the ring is not read.
    s_driver = 0;
    s_midi.clear();
    poll_at(2001);
    EXPECT_TRUE(s_midi.empty());
    sysmidi_deleteport(gensym("clocktest"), 1);
}

} // namespace
