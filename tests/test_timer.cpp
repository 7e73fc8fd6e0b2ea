// The timer task and the precise clock, the timer's drift test driven by
// hand, and system time.  Tests of the running timer thread check only
// that time advances and clocks fire, never how exactly.
#include "sched_test_support.h"

#include "core/runtime/sched_internal.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

using namespace schedtest;

namespace {

// Scheduler and timer state is shared by the whole process, so each test borrows it through this
// fixture. The timer is not running when a test begins; a test either calls the interrupt routine
// itself and gets exact times, or starts the real thread and checks only loose bounds.
class Timer : public ManualTime {
protected:
    void TearDown() override {
        // The interval outlives the test object: one test ends on 20 ms and another on 1000, so it
        // goes back to 1 before the base class tears down.
        systimer_setinterval(1);
        ManualTime::TearDown();
    }
    // The timer's current time (the scheduler's time follows it but never
    // steps back).
    static double timer_now() { return zam_sched::timer_time(); }
    static void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

TEST_F(Timer, IntervalIsAtLeastOneMillisecond) {
    // Each pair is the requested and the resulting interval. Anything below 1, zero and negatives
    // included, becomes 1, while 1.5 stays 1.5: the value is bounded, not rounded.
    const std::vector<std::pair<double, double>> cases = {{0.2, 1}, {0, 1}, {-5, 1}, {1, 1}, {1.5, 1.5}, {20, 20}};
    for (const auto &c : cases) {
        systimer_setinterval(c.first);
        EXPECT_DOUBLE_EQ(systimer_getinterval(), c.second) << "interval " << c.first;
    }
}

TEST_F(Timer, FiringAdvancesByTheIncrementUntilTheDriftTestPullsItBack) {
    systimer_setinterval(1000);
    systimer_settime(5000);
    // No timer thread runs here, so one call is exactly one firing: 5000 + 1000 = 6000.
    mactimer_isr();
    EXPECT_DOUBLE_EQ(timer_now(), 6000);
    mactimer_isr(); // one increment ahead of the precise clock: kept
    EXPECT_DOUBLE_EQ(timer_now(), 7000);
    mactimer_isr(); // two ahead: back to the precise clock, then one increment
    const double t = timer_now();
    // The precise clock has hardly moved from 5000, so the third firing gives about 5000 + 1000
    // instead of 8000. The bound of 6500 allows half a second of real time for the calls.
    EXPECT_GE(t, 6000);
    EXPECT_LT(t, 6500);
}

TEST_F(Timer, StoppedTimerKeepsItsTimeAndRestartsFromIt) {
    systimer_settime(200000);
    EXPECT_EQ(systimer_started(), 0);
    sleep_ms(30);
    EXPECT_DOUBLE_EQ(timer_now(), 200000);
    systimer_start();
    sleep_ms(30);
    systimer_stop();
    const double t = timer_now();
    EXPECT_GT(t, 200000);
    // The wide upper bound lets a loaded machine oversleep, yet still shows that the time ran on
    // from 200000.
    EXPECT_LT(t, 200000 + 5000);
    sleep_ms(20);
    EXPECT_DOUBLE_EQ(timer_now(), t);
}

TEST_F(Timer, StartAndStopAreIdempotent) {
    EXPECT_EQ(systimer_started(), 0);
    systimer_stop();
    systimer_start();
    systimer_start();
    // Two starts still read as 1, so this is a flag and not a count.
    EXPECT_EQ(systimer_started(), 1);
    systimer_stop();
    systimer_stop();
    EXPECT_EQ(systimer_started(), 0);
    mactimer_start();
    mactimer_start();
    mactimer_stop();
    mactimer_stop();
}

TEST_F(Timer, RunningTimerAdvancesTheLogicalTime) {
    systimer_start();
    const double t1 = timer_now();
    sleep_ms(50);
    const double t2 = timer_now();
    EXPECT_GT(t2, t1);
}

TEST_F(Timer, SettingTheTimeOfARunningTimerSticks) {
    systimer_start();
    sleep_ms(5);
    systimer_settime(1e6);
    // The thread gets many chances to fire after the jump. If it still worked from the old time,
    // the reading would drop below 1e6.
    sleep_ms(30);
    const double t = timer_now();
    EXPECT_GE(t, 1e6);
    EXPECT_LT(t, 1e6 + 5000);
}

// Written on the timer thread and read on the test's thread, hence the atomics. The value -1 means
// the tick never ran, which 0 or 1 could not show.
struct Fired {
    std::atomic<int> count{0};
    std::atomic<int> main{-1}, timerthread{-1}, inpoll{-1}, isr_{-1};
};

void *fired_tick(void *arg) {
    auto *f = static_cast<Fired *>(arg);
    f->main = systhread_ismainthread();
    f->timerthread = systhread_istimerthread();
    f->inpoll = sched_isinpoll();
    f->isr_ = isr();
    // Raised last, so a test that sees a nonzero count also sees the four flags stored above.
    f->count++;
    return nullptr;
}

TEST_F(Timer, InOverdriveTheTimerThreadFiresClocks) {
    Fired f;
    t_clock *c = clock_new(&f, as_method(fired_tick));
    systimer_start();
    sched_setoverdrive(1);
    EXPECT_EQ(sched_getoverdrive(), 1);
    clock_delay(c, 5);
    // Waits up to 500 x 10 ms = 5 seconds for a clock due in 5 ms, and leaves as soon as it has
    // fired.
    for (int i = 0; i < 500 && f.count.load() == 0; i++) sleep_ms(10);
    // Overdrive and the thread are both stopped before the results are read, because the tick
    // writes into an object on this stack.
    sched_setoverdrive(0);
    systimer_stop();
    ASSERT_EQ(f.count.load(), 1);
    EXPECT_EQ(f.main.load(), 0);
    EXPECT_EQ(f.timerthread.load(), 1);
    EXPECT_EQ(f.inpoll.load(), 1);
    EXPECT_EQ(f.isr_.load(), 1);
    clock_free(c);
}

TEST_F(Timer, OutsideOverdriveTheTimerThreadDoesNotPoll) {
    Fired f;
    t_clock *c = clock_new(&f, as_method(fired_tick));
    clock_delay(c, 1);
    systimer_start();
    // The clock falls due after 1 ms, so 40 ms of running time would show a poll made by the
    // thread.
    sleep_ms(40);
    systimer_stop();
    EXPECT_EQ(f.count.load(), 0);
    sched_poll(); // the main tick's poll runs it
    EXPECT_EQ(f.count.load(), 1);
    // Proves that the tick ran on the thread that called the poll.
    EXPECT_EQ(f.main.load(), 1);
    clock_free(c);
}

TEST_F(Timer, PreciseClockNeverGoesBack) {
    // Starting from the timer's time also checks that the precise clock is not behind it. Equal
    // readings are accepted.
    double last = systimer_gettime();
    EXPECT_GE(last, 0);
    for (int i = 0; i < 1000; i++) {
        const double t = mactimer_gettime();
        EXPECT_GE(t, last);
        last = t;
    }
}

TEST_F(Timer, FlagSettersAnswerTheOldValue) {
    EXPECT_EQ(inisr_set(1), 0);
    // The second call answers what the first one stored and leaves the flag at 0 for later tests.
    EXPECT_EQ(inisr_set(0), 1);
    EXPECT_EQ(isr_set(1), 0);
    EXPECT_EQ(isr_set(0), 1);
    EXPECT_EQ(substack2(), 0);
    mactimer_statsclear();
    mactimer_statsprint();
}

// ---- System time. ----

struct DateCase {
    t_datetime date;
    t_uint32 seconds;
};

TEST(SystemTime, DatesAndSecondsSince1904) {
    // The March case counts 31 + 29 = 60 days, so 1904 must be a leap year, as must 2000. The last
    // case is the largest 32-bit value, where the range ends.
    const std::vector<DateCase> cases = {
        {{1904, 1, 1, 0, 0, 0, 0}, 0u},
        {{1904, 1, 2, 0, 0, 0, 0}, 86400u},
        {{1904, 3, 1, 0, 0, 0, 0}, 60u * 86400u},
        {{1970, 1, 1, 0, 0, 0, 0}, 2082844800u},
        {{1999, 12, 31, 23, 59, 59, 0}, 3029529599u},
        {{2000, 2, 29, 12, 34, 56, 0}, 3034672496u},
        {{2040, 2, 6, 6, 28, 15, 0}, 4294967295u},
    };
    for (const auto &c : cases) {
        t_datetime d = c.date;
        EXPECT_EQ(systime_datetoseconds(&d), c.seconds) << c.date.datetime_year << "-" << c.date.datetime_month;
        t_datetime back;
        // Filled with ones so that a field the conversion leaves unwritten cannot pass as a zero.
        std::memset(&back, 0xff, sizeof back);
        systime_secondstodate(c.seconds, &back);
        EXPECT_EQ(back.datetime_year, c.date.datetime_year);
        EXPECT_EQ(back.datetime_month, c.date.datetime_month);
        EXPECT_EQ(back.datetime_day, c.date.datetime_day);
        EXPECT_EQ(back.datetime_hour, c.date.datetime_hour);
        EXPECT_EQ(back.datetime_minute, c.date.datetime_minute);
        EXPECT_EQ(back.datetime_second, c.date.datetime_second);
        EXPECT_EQ(back.datetime_millisecond, 0);
    }
    // A null date counts as 0 seconds; the two calls after it only have to return.
    EXPECT_EQ(systime_datetoseconds(nullptr), 0u);
    systime_secondstodate(5, nullptr);
    systime_datetime(nullptr);
}

TEST(SystemTime, MonthsOutsideTheYearCarry) {
    // Month 13 of 1904 is January 1905, and month 0 of 1905 is December 1904.
    t_datetime a = {1904, 13, 1, 0, 0, 0, 0}, b = {1905, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(systime_datetoseconds(&a), systime_datetoseconds(&b));
    t_datetime c = {1905, 0, 1, 0, 0, 0, 0}, d = {1904, 12, 1, 0, 0, 0, 0};
    EXPECT_EQ(systime_datetoseconds(&c), systime_datetoseconds(&d));
}

TEST(SystemTime, NowIsLocalTimeSince1904) {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // System time counts local seconds, so the offset from UTC is added along with the seconds
    // between 1904 and 1970. The sum is made in 64 bits and then cut to 32.
    const auto expected = static_cast<t_uint32>(static_cast<int64_t>(now) + local.tm_gmtoff + 2082844800LL);
    const t_uint32 got = systime_seconds();
    // The subtraction is unsigned: a result earlier than expected wraps to a huge number and
    // fails, so the bound covers both directions.
    EXPECT_LE(got - expected, 2u);
    t_datetime d;
    systime_datetime(&d);
    EXPECT_LE(systime_datetoseconds(&d) - expected, 2u);
    EXPECT_EQ(d.datetime_millisecond, 0);
}

TEST(SystemTime, TicksAreSixtiethsOfASecond) {
    const t_uint32 t1 = systime_ticks();
    // Read between two tick counts, so the milliseconds must lie between both counts once these
    // are converted.
    const t_uint32 ms = systime_ms();
    const t_uint32 t2 = systime_ticks();
    // ms is a whole tick count times 16.67
    EXPECT_GE(ms + 17, static_cast<t_uint32>(t1 * 16.666666666666668));
    EXPECT_LE(ms, static_cast<t_uint32>(t2 * 16.666666666666668) + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // 120 ms is 7.2 ticks; asking for 5 leaves room for rounding.
    EXPECT_GE(systime_ticks() - t2, 5u);
}

} // namespace
