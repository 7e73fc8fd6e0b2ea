// The timer task, the precise clock, the takeover action and system time.
//
// The timer task is a dedicated thread that wakes on absolute deadlines of
// the monotonic clock, every whole millisecond of the timer's increment.
// Each firing pulls the timer's time back to the precise clock when the two
// have drifted apart by more than one increment, polls the scheduler when
// it runs in overdrive, and advances the timer's time by the increment.
// The precise clock is the monotonic clock, counted from its first use.
//
// While nothing is scheduled (no clock in the global queue, or none due
// within two periods, and in overdrive no MIDI input waiting) the thread
// sleeps until the next clock is near or a clock is set; meanwhile the
// timer's time is read from the precise clock, and the first firing after
// the sleep starts from there.
#include "core/runtime/sched_internal.h"
#include "core/runtime/idle_internal.h"

#include "zam/zam_post.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/time.h>

namespace {

using namespace zam_sched;

constexpr double kMinIncrement = 1.0;
// Seconds between 1 January 1904 and 1 January 1970.
constexpr int64_t kEpoch1904 = 2082844800;
// The longest single sleep of the timer thread, so that a stop never
// waits long whatever the increment.
constexpr int64_t kSliceNs = 50 * 1000000LL;
// The longest period the thread schedules.
constexpr int64_t kMaxPeriodMs = 3600 * 1000LL;
// Deadlines further behind than this are dropped rather than caught up.
constexpr int64_t kMaxLagNs = 100 * 1000000LL;

std::atomic<double> s_time{0};      // the timer's current time
std::atomic<double> s_increment{0}; // ms per firing; 1 from the first start
std::atomic<double> s_offset{0};    // timer time - precise time, at start
std::atomic<double> s_starttime{0}; // the timer time at the last start
std::atomic<int> s_started{0};
std::atomic<int> s_acquired{0};
char s_inaction = 0; // a byte: its address is in the takeover record
std::atomic<char> s_todo{0};
std::atomic<char> s_inisr{0};

// The precise clock.
std::once_flag s_clock_once;
double s_startvalue = 0; // 0 while not initialised
int64_t s_startns = 0;
bool s_monotonic = true;

// The timer thread.  Each started thread runs while the generation it was
// started with is current.
std::mutex s_thread_lock;
pthread_t s_thread;
bool s_have_thread = false;
std::atomic<unsigned> s_generation{0};

int64_t monotonic_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

double microseconds_now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    const auto us = static_cast<uint64_t>(tv.tv_sec) * 1000000ULL + static_cast<uint64_t>(tv.tv_usec);
    // High word * 2^32 + low word.
    return static_cast<double>(us >> 32) * 4294967296.0 + static_cast<double>(us & 0xFFFFFFFFULL);
}

struct timespec to_timespec(int64_t ns) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return ts;
}

// Sleeps until the absolute monotonic deadline, in slices, returning early
// when this thread's generation is no longer current.
bool sleep_until(int64_t deadline, unsigned generation) {
    for (;;) {
        if (s_generation.load() != generation) return false;
        const int64_t now = monotonic_ns();
        if (now >= deadline) return true;
        const int64_t until = deadline - now > kSliceNs ? now + kSliceNs : deadline;
        struct timespec ts = to_timespec(until);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
}

// Sleeps while nothing is due, when nothing is: true when it slept (the
// next firing is at once), false to go on firing.
bool sleep_while_idle(unsigned generation, int64_t period) {
    if (!s_monotonic) return false;
    const bool overdrive = sched_getoverdrive() != 0;
    double key = 0;
    if (!zam_idle::next_key(&key, true)) return false; // the queue is busy: something happens
    if (overdrive && zam_idle::midi_waiting()) return false;
    // The resolution is kept from two periods before the next clock.
    const double margin = 2.0 * static_cast<double>(period);
    const double now = mactimer_gettime() + s_offset.load();
    if (std::isfinite(key) && key - margin <= now) return false;
    const std::uint32_t word = zam_idle::timer_set_asleep(key);
    double again = 0;
    if (!zam_idle::next_key(&again, true) || again < key || (overdrive && zam_idle::midi_waiting()) ||
        s_generation.load() != generation) {
        s_time.store(mactimer_gettime() + s_offset.load());
        zam_idle::timer_awake();
        return false;
    }
    int64_t until = INT64_MAX;
    if (std::isfinite(key)) {
        const double precise = key - margin - s_offset.load();
        until = s_startns + static_cast<int64_t>(precise * 1e6);
    }
    zam_idle::timer_wait(word, until);
    // The timer's time goes on from the precise clock; in overdrive the
    // logical time too, before the readers stop taking it from the clock.
    s_time.store(mactimer_gettime() + s_offset.load());
    if (sched_getoverdrive()) zam_sched::set_logical_time(zam_sched::base_time());
    zam_idle::timer_awake();
    return true;
}

void *timer_thread(void *arg) {
    const auto generation = static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
    int64_t deadline = monotonic_ns(); // the first firing is at once
    for (;;) {
        if (s_generation.load() != generation) break;
        mactimer_isr();
        // The period is the increment's whole-millisecond part.
        const double inc = s_increment.load();
        int64_t period = inc >= static_cast<double>(kMaxPeriodMs) ? kMaxPeriodMs : static_cast<int64_t>(inc);
        if (period < 1) period = 1;
        deadline += period * 1000000LL;
        const int64_t now = monotonic_ns();
        if (deadline < now - kMaxLagNs) deadline = now;
        if (sleep_while_idle(generation, period)) {
            deadline = monotonic_ns();
            continue;
        }
        if (!sleep_until(deadline, generation)) break;
    }
    return nullptr;
}

void start_thread() {
    const unsigned generation = s_generation.fetch_add(1) + 1;
    pthread_t t;
    if (pthread_create(&t, nullptr, timer_thread, reinterpret_cast<void *>(static_cast<uintptr_t>(generation))) !=
        0) {
        error("mactimer: could not start the timer task");
        s_acquired.store(0);
        return;
    }
    s_thread = t;
    s_have_thread = true;
}

// Days from 1 January 1970 for a proleptic Gregorian date (month 1..12).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t *y, int64_t *m, int64_t *d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (*m <= 2);
}

} // namespace

namespace zam_sched {

double timer_time() {
    // A sleeping timer's time is the precise clock's.
    if (zam_idle::timer_asleep() && s_acquired.load()) return mactimer_gettime() + s_offset.load();
    return s_time.load();
}

char *inaction_flag() { return &s_inaction; }

} // namespace zam_sched

extern "C" {

// ---- The timer. ----

void systimer_start(void) {
    if (s_started.exchange(1)) return;
    mactimer_start();
}

void systimer_stop(void) {
    if (!s_started.exchange(0)) return;
    mactimer_stop();
}

t_atom_long systimer_started(void) { return s_started.load(); }

void systimer_settime(double ms) {
    // The offset moves with the time, so that a running timer keeps the
    // new time (the drift test follows the precise clock from here on)
    // rather than pulling it back to the old one.
    s_offset.store(ms - mactimer_gettime());
    s_time.store(ms);
    zam_sched::restart_base_time();
}

void systimer_reset(void) { systimer_settime(0); }

void systimer_setinterval(double ms) { s_increment.store(ms > kMinIncrement ? ms : kMinIncrement); }

double systimer_getinterval(void) { return s_increment.load(); }

double systimer_gettime(void) { return mactimer_gettime(); }

void systimer_pollaction(void) {
    if (critical_tryenter(g_timer_critical) != 0) return; // busy: skip this firing's poll
    storec(&s_inaction, 1);
    sysexception_set(1);
    sched_poll();
    critical_exit(g_timer_critical);
    storec(&s_inaction, 0);
}

void systimer_takeaction(void) {
    if (__atomic_exchange_n(&s_inaction, 1, __ATOMIC_ACQ_REL)) {
        // The running action does one more pass.
        s_todo.store(1);
        return;
    }
    do {
        s_todo.store(0);
        if (sched_getoverdrive()) {
            if (critical_tryenter(g_timer_critical) == 0) {
                if (critical_tryenter(g_clock_critical) == 0) {
                    sched_takepoll();
                    critical_exit(g_clock_critical);
                }
                critical_exit(g_timer_critical);
            }
        }
    } while (s_todo.load());
    storec(&s_inaction, 0);
}

char isr_set(char v) { return __atomic_exchange_n(&s_inaction, v, __ATOMIC_ACQ_REL); }

char inisr_set(char v) { return s_inisr.exchange(v); }

t_atom_long substack2(void) { return 0; }

// ---- The timer layer. ----

void mactimer_init(void) {
    std::call_once(s_clock_once, [] {
        struct timespec ts;
        if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
            s_startns = static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
            s_startvalue = 1.0;
        } else {
            s_monotonic = false;
            s_startvalue = microseconds_now();
            post("mactimer: falling back on Microseconds");
        }
    });
}

double mactimer_gettime(void) {
    mactimer_init();
    if (s_monotonic) return static_cast<double>(monotonic_ns() - s_startns) * 1e-6;
    return (microseconds_now() - s_startvalue) * 0.001;
}

void mactimer_start(void) {
    std::lock_guard<std::mutex> g(s_thread_lock);
    if (s_acquired.load()) return;
    mactimer_init();
    if (s_increment.load() == 0) s_increment.store(1.0);
    s_starttime.store(s_time.load());
    s_offset.store(s_starttime.load() - mactimer_gettime());
    s_acquired.store(1);
    start_thread();
}

void mactimer_stop(void) {
    pthread_t thread;
    bool join = false;
    {
        std::lock_guard<std::mutex> g(s_thread_lock);
        if (!s_acquired.exchange(0)) return;
        s_generation.fetch_add(1);
        zam_idle::timer_wake();
        if (!s_have_thread) return;
        thread = s_thread;
        s_have_thread = false;
        if (pthread_equal(thread, pthread_self())) pthread_detach(thread); // stopped from its own firing
        else join = true;
    }
    // Joined outside the lock: the firing that is running may start or stop
    // the timer itself.
    if (join) pthread_join(thread, nullptr);
}

void mactimer_isr(void) {
    const double inc = s_increment.load();
    const double now = mactimer_gettime() + s_offset.load();
    const double drift = now - s_time.load();
    if (drift > inc || drift < -inc) s_time.store(now);
    if (sched_getoverdrive() && !loadc(&s_inaction)) systimer_pollaction();
    s_time.store(s_time.load() + inc);
}

void mactimer_statsclear(void) {}

void mactimer_statsprint(void) {}

// ---- System time. ----

t_uint32 systime_ticks(void) {
    const auto us = static_cast<uint64_t>(monotonic_ns() / 1000);
    return static_cast<t_uint32>(us * 60ULL / 1000000ULL);
}

t_uint32 systime_ms(void) {
    const auto us = static_cast<uint64_t>(monotonic_ns() / 1000);
    const uint64_t ticks = us * 60ULL / 1000000ULL;
    return static_cast<t_uint32>(static_cast<uint64_t>(static_cast<double>(ticks) * 16.666666666666668));
}

t_uint32 systime_seconds(void) {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return static_cast<t_uint32>(static_cast<uint64_t>(static_cast<int64_t>(now) + local.tm_gmtoff + kEpoch1904));
}

void systime_datetime(t_datetime *d) {
    if (!d) return;
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    d->datetime_year = local.tm_year + 1900;
    d->datetime_month = local.tm_mon + 1;
    d->datetime_day = local.tm_mday;
    d->datetime_hour = local.tm_hour;
    d->datetime_minute = local.tm_min;
    d->datetime_second = local.tm_sec;
    d->datetime_millisecond = 0;
}

void systime_secondstodate(t_uint32 secs, t_datetime *d) {
    if (!d) return;
    const int64_t s = static_cast<int64_t>(secs);
    int64_t y, m, day;
    civil_from_days(s / 86400 + days_from_civil(1904, 1, 1), &y, &m, &day);
    const int64_t rem = s % 86400;
    d->datetime_year = static_cast<t_atom_long>(y);
    d->datetime_month = static_cast<t_atom_long>(m);
    d->datetime_day = static_cast<t_atom_long>(day);
    d->datetime_hour = static_cast<t_atom_long>(rem / 3600);
    d->datetime_minute = static_cast<t_atom_long>(rem / 60 % 60);
    d->datetime_second = static_cast<t_atom_long>(rem % 60);
    d->datetime_millisecond = 0;
}

t_uint32 systime_datetoseconds(t_datetime *d) {
    if (!d) return 0;
    // Months outside 1..12 carry into the year.
    int64_t y = d->datetime_year;
    int64_t m0 = static_cast<int64_t>(d->datetime_month) - 1;
    y += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 -= (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12)) * 12;
    const int64_t days = days_from_civil(y, m0 + 1, 1) + (static_cast<int64_t>(d->datetime_day) - 1) -
                         days_from_civil(1904, 1, 1);
    const int64_t secs = days * 86400 + static_cast<int64_t>(d->datetime_hour) * 3600 +
                         static_cast<int64_t>(d->datetime_minute) * 60 + d->datetime_second;
    return static_cast<t_uint32>(static_cast<uint64_t>(secs));
}

} // extern "C"
