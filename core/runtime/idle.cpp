// Sleeping while there is nothing to do (see idle_internal.h): the flags of
// the two sleepers, the wake-ups, and the main tick's decision.
#include "core/runtime/idle_internal.h"
#include "core/runtime/sched_internal.h"

#include "zam/zam_appshell.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>
#include <limits>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

// The main tick: asleep, the key of the clock it wakes for, and whether
// the logical time is read from the timer meanwhile.
std::atomic<bool> s_main_asleep{false};
std::atomic<double> s_main_until{kNever};
std::atomic<bool> s_time_live{false};
std::atomic<void (*)(void)> s_wakehook{nullptr};

// The timer thread.
std::atomic<bool> s_timer_asleep{false};
std::atomic<double> s_timer_until{kNever};
std::atomic<std::uint32_t> s_timer_word{0};

long futex(std::atomic<std::uint32_t> *word, int op, std::uint32_t value, const struct timespec *ts) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(word), op, value, ts, nullptr,
                   FUTEX_BITSET_MATCH_ANY);
}

// Whether the main tick has work now, the global clocks aside.
bool main_has_work(bool overdrive) {
    if (zam_sched::main_queue_pending() || zam_sched::redraw_pending() || zam_sched::mainsched_pending())
        return true;
    return !overdrive && zam_idle::midi_waiting();
}

} // namespace

namespace zam_idle {

void wake_main() {
    if (!s_main_asleep.load() || !s_main_asleep.exchange(false)) return;
    if (auto fn = s_wakehook.load(std::memory_order_acquire)) fn();
}

void clock_set(double key) {
    if (s_main_asleep.load() && !sched_getoverdrive() && key < s_main_until.load()) wake_main();
    if (s_timer_asleep.load() && key < s_timer_until.load()) timer_wake();
}

void midi_arrived() {
    if (sched_getoverdrive()) {
        if (s_timer_asleep.load()) timer_wake();
    } else {
        wake_main();
    }
}

void main_awake() {
    s_main_asleep.store(false);
    if (!s_time_live.load(std::memory_order_relaxed)) return;
    // The time read meanwhile came from the timer: the stored time starts
    // from there (the tick's own time update follows).
    if (!sched_getoverdrive()) zam_sched::set_logical_time(zam_sched::base_time());
    s_time_live.store(false);
}

double main_sleep(double interval_ms) {
    const bool overdrive = sched_getoverdrive() != 0;
    if (main_has_work(overdrive)) return 0;
    double key = kNever;
    if (!overdrive) next_key(&key, false);
    // Published before the second look, so that work set from now on
    // either is seen by that look or finds the tick asleep and wakes it.
    s_main_until.store(key);
    if (!overdrive) s_time_live.store(true);
    s_main_asleep.store(true);
    double again = kNever;
    if (!overdrive) next_key(&again, false);
    if (main_has_work(overdrive) || again < key) {
        s_main_asleep.store(false);
        return 0;
    }
    if (key == kNever) return -1;
    const double wait = key - zam_sched::timer_time();
    if (wait <= interval_ms) {
        s_main_asleep.store(false);
        return 0;
    }
    return wait;
}

bool time_is_live(bool overdrive) { return overdrive ? s_timer_asleep.load() : s_time_live.load(); }

bool next_key(double *key, bool nowait) {
    using zam_sched::g_queue;
    if (nowait) {
        if (critical_tryenter(g_clock_critical) != 0) return false;
    } else {
        critical_enter(g_clock_critical);
    }
    *key = g_queue ? g_queue->c_key : kNever;
    critical_exit(g_clock_critical);
    return true;
}

bool midi_waiting() { return zam_sched::midi_waiting(); }

std::uint32_t timer_set_asleep(double until_key) {
    s_timer_until.store(until_key);
    s_timer_asleep.store(true);
    return s_timer_word.load();
}

void timer_awake() { s_timer_asleep.store(false); }

bool timer_asleep() { return s_timer_asleep.load(); }

void timer_wait(std::uint32_t word, int64_t deadline_ns) {
    struct timespec ts;
    const struct timespec *limit = nullptr;
    if (deadline_ns != INT64_MAX) {
        ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000LL);
        ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000LL);
        limit = &ts;
    }
    // An absolute deadline of the monotonic clock (the bitset form).
    futex(&s_timer_word, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, word, limit);
}

void timer_wake() {
    s_timer_word.fetch_add(1);
    futex(&s_timer_word, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr);
}

} // namespace zam_idle

extern "C" void zamapplication_setwakehook(void (*fn)(void)) { s_wakehook.store(fn, std::memory_order_release); }
