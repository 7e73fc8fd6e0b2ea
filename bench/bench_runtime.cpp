// Timing of the running kernel, in real time: how late a 1 ms repeating
// clock fires (polled on the timer thread in overdrive, or by a thread
// standing in for the main tick), idle and with a busy-looping thread, and
// how long a deferred call from another thread waits for the main tick.
// Each benchmark runs once and reports the median and 99th percentile in
// microseconds as counters.  Each firing of the clock is measured against
// the time it was due: the first firing's logical time (read inside it: the
// time its clock was set for) plus 1 ms per firing since, set beside the
// precise clock, whose time base the logical time shares (the timer's drift
// test keeps the two within an increment, so a firing may come up to an
// increment early).  Measured against the first firing instead, every later
// one looked early by as much as the first one was late.  "steps_back" counts firings that saw a logical time below
// the one before (the scheduler's own time never steps back; a firing
// later than the slop runs at the poll's time, and the next one may then
// run at its own, earlier, time).
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <time.h>
#include <vector>

namespace {

void ensure_kernel() {
    static bool up = [] {
        zam_startup();
        return true;
    }();
    (void)up;
}

// Sleeps to an absolute deadline of the monotonic clock, as the timer does.
struct Ticker {
    timespec next{};
    long period_ns;
    explicit Ticker(long ns) : period_ns(ns) { clock_gettime(CLOCK_MONOTONIC, &next); }
    void wait() {
        next.tv_nsec += period_ns;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            next.tv_sec++;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
};

// The main tick's stand-in: zam_tick every 1 ms until stopped.
struct TickThread {
    std::atomic<bool> run{true};
    std::thread t;
    TickThread() : t([this] {
        Ticker tick(1000000);
        while (run.load(std::memory_order_relaxed)) {
            zam_tick();
            tick.wait();
        }
    }) {}
    ~TickThread() {
        run = false;
        t.join();
    }
};

// A thread that keeps a processor busy.
struct BusyThread {
    std::atomic<bool> run{true};
    std::thread t;
    BusyThread() : t([this] {
        volatile unsigned long n = 0;
        while (run.load(std::memory_order_relaxed)) n = n + 1;
    }) {}
    ~BusyThread() {
        run = false;
        t.join();
    }
};

void report(benchmark::State &state, std::vector<double> &us) {
    if (us.empty()) {
        state.SkipWithError("no samples");
        return;
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["samples"] = static_cast<double>(us.size());
}

// ---- A 1 ms repeating clock ----

struct Repeater {
    t_object header; // a clock reads its owner's header words
    t_clock *clock;
    double logical0;  // logical time of the first firing, read inside it
    long k;           // firings so far
    long max;
    double *lateness; // preallocated: microseconds late, per firing
    double last;      // logical time of the firing before
    long steps_back;  // firings whose logical time was below the one before
    std::atomic<bool> done;
};

// The first firing's due time is read inside it (the logical time read
// before it, on another thread, could be up to a tick behind); each firing
// is measured against its own due time.
void *repeater_fire(void *arg) {
    auto *x = static_cast<Repeater *>(arg);
    const double now = systimer_gettime();
    const double logical = zam_clock_gettime();
    if (x->k > 0 && logical < x->last) x->steps_back++;
    x->last = logical;
    if (x->k == 0) x->logical0 = logical;
    if (x->k < x->max) x->lateness[x->k] = (now - (x->logical0 + static_cast<double>(x->k))) * 1000.0;
    x->k++;
    if (x->k <= x->max) clock_fset(x->clock, x->logical0 + static_cast<double>(x->k));
    else x->done.store(true, std::memory_order_release);
    return nullptr;
}

constexpr long kClockFirings = 10000; // 10 s of 1 ms

void run_clock(benchmark::State &state, bool overdrive, bool busy) {
    ensure_kernel();
    std::vector<double> us(kClockFirings);
    long steps_back = 0;
    for (auto _ : state) {
        Repeater x{};
        x.clock = clock_new(&x, as_method(repeater_fire));
        x.max = kClockFirings;
        x.lateness = us.data();
        const short old = sched_getoverdrive();
        sched_setoverdrive(overdrive ? 1 : 0);
        {
            BusyThread *spin = busy ? new BusyThread : nullptr;
            TickThread *ticks = overdrive ? nullptr : new TickThread;
            // Let the logical time catch up with the timer first.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The first firing 5 ms ahead, then one every ms after it.
            clock_fdelay(x.clock, 5.0);
            while (!x.done.load(std::memory_order_acquire))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            delete ticks;
            delete spin;
        }
        sched_setoverdrive(old);
        clock_unset(x.clock);
        clock_free(x.clock);
        steps_back += x.steps_back;
        state.SetIterationTime(static_cast<double>(kClockFirings) / 1000.0);
    }
    report(state, us);
    state.counters["steps_back"] = static_cast<double>(steps_back);
}

void BM_clock1ms_overdrive_idle(benchmark::State &s) { run_clock(s, true, false); }
void BM_clock1ms_overdrive_busy(benchmark::State &s) { run_clock(s, true, true); }
void BM_clock1ms_maintick_idle(benchmark::State &s) { run_clock(s, false, false); }
void BM_clock1ms_maintick_busy(benchmark::State &s) { run_clock(s, false, true); }
BENCHMARK(BM_clock1ms_overdrive_idle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_clock1ms_overdrive_busy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_clock1ms_maintick_idle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_clock1ms_maintick_busy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- defer_low from another thread to the main tick ----

constexpr long kDefers = 3000;

struct DeferOwner {
    t_object ob;
};

double *s_sent = nullptr;
double *s_wait = nullptr;
std::atomic<long> s_ran{0};

void *defer_ran(void *, t_symbol *, short argc, t_atom *argv) {
    const double now = systimer_gettime();
    if (argc >= 1) {
        const t_atom_long i = atom_getlong(argv);
        if (i >= 0 && i < kDefers) s_wait[i] = (now - s_sent[i]) * 1000.0;
    }
    s_ran.fetch_add(1, std::memory_order_release);
    return nullptr;
}

void BM_defer_low_to_maintick(benchmark::State &state) {
    ensure_kernel();
    static t_class *c = [] {
        t_class *k = class_new("bench_deferowner", nullptr, nullptr, sizeof(DeferOwner), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    std::vector<double> sent(kDefers), wait(kDefers);
    s_sent = sent.data();
    s_wait = wait.data();
    for (auto _ : state) {
        auto *owner = static_cast<DeferOwner *>(object_alloc(c));
        s_ran = 0;
        {
            TickThread ticks;
            std::thread producer([owner] {
                // Posted out of step with the tick, every 1.37 ms.
                Ticker t(1370000);
                for (long i = 0; i < kDefers; i++) {
                    t_atom a;
                    atom_setlong(&a, static_cast<t_atom_long>(i));
                    s_sent[i] = systimer_gettime();
                    defer_low(owner, as_method(defer_ran), nullptr, 1, &a);
                    t.wait();
                }
            });
            producer.join();
            while (s_ran.load(std::memory_order_acquire) < kDefers)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        object_free(owner);
        state.SetIterationTime(static_cast<double>(kDefers) * 1.37 / 1000.0);
    }
    report(state, wait);
}
BENCHMARK(BM_defer_low_to_maintick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
