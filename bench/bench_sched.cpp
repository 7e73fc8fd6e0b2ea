// Setting and firing clocks, setting and serving queue elements, and
// deferred calls: the cost per clock, element or call.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <vector>

namespace {

struct Kernel {
    Kernel() {
        zam_startup();
        // Time moves only when the benchmark moves it.
        systimer_stop();
    }
    ~Kernel() { zam_shutdown(); }
};

void ensure_kernel() { static Kernel kernel; }

struct Counter {
    t_object header; // a clock reads its owner's header words
    long n;
};

void *count_tick(void *arg) {
    static_cast<Counter *>(arg)->n++;
    return nullptr;
}

long s_calls = 0;

void *count_call(void *, t_symbol *, t_atom_long, t_atom *) {
    s_calls++;
    return nullptr;
}

// 1,000 clocks set a little apart with clock_fdelay and fired by polls.
void BM_clock_fdelay_poll_1000(benchmark::State &state) {
    ensure_kernel();
    constexpr int kClocks = 1000;
    Counter counter{};
    std::vector<t_clock *> clocks;
    for (int i = 0; i < kClocks; i++) clocks.push_back(clock_new(&counter, as_method(count_tick)));
    t_atom_long throttle = 0;
    sched_setpollthrottle(kClocks, &throttle);
    double now = 10000;
    systimer_settime(now);
    sched_poll();
    unsigned seed = 1;
    for (auto _ : state) {
        for (t_clock *c : clocks) {
            seed = seed * 1103515245u + 12345u;
            clock_fdelay(c, static_cast<double>(seed >> 16 & 1023) / 1024.0);
        }
        now += 1;
        systimer_settime(now);
        sched_poll();
    }
    if (counter.n != static_cast<long>(state.iterations()) * kClocks) state.SkipWithError("clocks did not all fire");
    state.SetItemsProcessed(state.iterations() * kClocks);
    sched_setpollthrottle(throttle, nullptr);
    for (t_clock *c : clocks) clock_free(c);
}
BENCHMARK(BM_clock_fdelay_poll_1000);

// 1,000 queue elements set and served by the main-thread queue.
void BM_qelem_set_dequeue_1000(benchmark::State &state) {
    ensure_kernel();
    constexpr int kElems = 1000;
    Counter counter{};
    std::vector<t_qelem *> elems;
    for (int i = 0; i < kElems; i++) elems.push_back(qelem_new(&counter, as_method(count_tick)));
    t_atom_long throttle = 0;
    sched_setqueuethrottle(kElems, &throttle);
    for (auto _ : state) {
        for (t_qelem *q : elems) qelem_set(q);
        sched_dequeue();
    }
    if (counter.n != static_cast<long>(state.iterations()) * kElems) state.SkipWithError("elements did not all run");
    state.SetItemsProcessed(state.iterations() * kElems);
    sched_setqueuethrottle(throttle, nullptr);
    for (t_qelem *q : elems) qelem_free(q);
}
BENCHMARK(BM_qelem_set_dequeue_1000);

// One deferred call with two atoms, queued and run.
void BM_defer_low_dequeue(benchmark::State &state) {
    ensure_kernel();
    s_calls = 0;
    t_atom av[2];
    atom_setlong(av, 1);
    atom_setfloat(av + 1, 2.f);
    t_symbol *sel = gensym("bench");
    for (auto _ : state) {
        defer_low(nullptr, as_method(count_call), sel, 2, av);
        sched_dequeue();
    }
    if (s_calls != static_cast<long>(state.iterations())) state.SkipWithError("calls did not all run");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_defer_low_dequeue);

} // namespace

BENCHMARK_MAIN();
