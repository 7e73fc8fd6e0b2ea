// Sleeping while nothing is due: what the main tick is told after a tick
// (go on, sleep until the next clock, or sleep until woken), the wake-ups
// that new work brings (a queue element, a redraw, a clock earlier than
// the one slept for, not a later one), and the logical time while the
// main tick sleeps, which follows the timer so that a clock set from an
// event counts from the present.
#include "sched_test_support.h"

#include "core/runtime/sched_internal.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace schedtest;

namespace {

std::atomic<int> s_wakes{0};
void count_wake() { s_wakes++; }

void *nothing(void *) { return nullptr; }

class Idle : public ManualTime {
protected:
    void SetUp() override {
        ManualTime::SetUp();
        zamapplication_setwakehook(count_wake);
        s_wakes = 0;
        // Awake, with nothing left over (a redraw waits for its refresh
        // period).
        zam_tick();
        for (int i = 0; i < 500 && zam_tick_sleep() == 0; i++) {
            zam_tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        zam_tick();
    }
    void TearDown() override {
        zam_tick();
        zamapplication_setwakehook(nullptr);
        ManualTime::TearDown();
    }
};

} // namespace

TEST_F(Idle, NothingDueSleepsUntilWokenAndNewWorkWakesOnce) {
    EXPECT_EQ(zam_tick_sleep(), -1);
    t_qelem *q = qelem_new(nullptr, as_method(nothing));
    qelem_set(q);
    qelem_set(q);
    EXPECT_EQ(s_wakes.load(), 1); // once per sleep
    // With the element set the tick goes on until it has run.
    EXPECT_EQ(zam_tick_sleep(), 0);
    zam_tick();
    EXPECT_EQ(zam_tick_sleep(), -1);
    qelem_free(q);

    struct Case {
        const char *what;
        void (*make_work)();
    } cases[] = {
        {"redraw", [] {
             static t_sysqelem *r = sysqelem_new(as_method(nothing), nullptr);
             sysqelem_set(r);
         }},
        {"deferred call", [] { defer_low(nullptr, as_method(nothing), nullptr, 0, nullptr); }},
    };
    for (const Case &c : cases) {
        s_wakes = 0;
        EXPECT_EQ(zam_tick_sleep(), -1) << c.what;
        c.make_work();
        EXPECT_EQ(s_wakes.load(), 1) << c.what;
        // Served (a redraw waits for its refresh period).
        for (int i = 0; i < 200 && zam_tick_sleep() == 0; i++) {
            zam_tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

TEST_F(Idle, AClockSleepsUntilItIsDueAndAnEarlierOneWakes) {
    Owner *o = new_plain();
    t_clock *late = clock_new(o, as_method(nothing));
    t_clock *early = clock_new(o, as_method(nothing));
    clock_fdelay(late, 500);
    const double wait = zam_tick_sleep();
    EXPECT_GT(wait, 400);
    EXPECT_LE(wait, 500);
    clock_fdelay(early, 900); // after the one slept for: no wake-up
    EXPECT_EQ(s_wakes.load(), 0);
    clock_fdelay(early, 100);
    EXPECT_EQ(s_wakes.load(), 1);
    zam_tick();
    const double shorter = zam_tick_sleep();
    EXPECT_GT(shorter, 50);
    EXPECT_LE(shorter, 100);
    // Due within the event interval: go on ticking.
    clock_fdelay(early, 1);
    zam_tick();
    EXPECT_EQ(zam_tick_sleep(), 0);
    clock_unset(early);
    clock_unset(late);
    clock_free(early);
    clock_free(late);
    freeobject(&o->ob);
}

// The timer runs here: while the main tick sleeps nobody updates the
// stored logical time, and the time read is the timer's.
TEST_F(Idle, WhileAsleepTheLogicalTimeFollowsTheTimer) {
    systimer_start();
    zam_tick();
    ASSERT_EQ(zam_tick_sleep(), -1);
    double before = 0;
    clock_getftime(&before);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    double after = 0;
    clock_getftime(&after);
    EXPECT_GE(after - before, 30);
    // A clock set now counts from the present.
    Owner *o = new_plain();
    t_clock *c = clock_new(o, as_method(nothing));
    clock_fdelay(c, 100);
    EXPECT_GE(c->c_key, after + 100);
    EXPECT_EQ(s_wakes.load(), 1);
    // The tick that follows keeps the time where the reads left it.
    zam_tick();
    double ticked = 0;
    clock_getftime(&ticked);
    EXPECT_GE(ticked, after);
    clock_unset(c);
    clock_free(c);
    freeobject(&o->ob);
    systimer_stop();
}
