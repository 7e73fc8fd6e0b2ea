// The hub's hot path and its bulk steps.
// - The host's "tick" over 16, 128 and 1,024 numbered parameters whose
//   automation ramps keep running: nanoseconds per parameter per tick, the
//   99th percentile of a whole tick against a host block of 1.45 ms (64
//   samples at 44.1 kHz): "p99_of_block" in elapsed time, "p99_cpu_of_block"
//   in the thread's own processor time, which the other work of a loaded
//   machine does not stretch; "p50_of_block", the median tick in elapsed
//   time; and heap allocations per tick (the counter
//   "allocs", 0 expected).  BM_HostTick's boxes have no value of their own
//   (each write looks for a "setvalueof" and finds none);
//   BM_HostTickValuedBoxes' boxes keep their value through their own
//   "setvalueof" and "getvalueof", as a parameter box class does.  The
//   "Running" variant moves the scheduler's time on by a block before each
//   tick, as while the program runs.
// - The same ramp ticked every 1 ms and every 10 ms: the counter
//   "end_diff" is the difference of the two end values (0 expected).
// - 1,000 host sets inside one speed-limit period (1 ms): time per set,
//   the counter "box_writes" (box writes before the limit's clock, 0
//   expected) and "latest" (1 when the clock's one output is the last value).
// - gather, swap and prune over 1,000 to 10,000 parameters: time per
//   parameter, which stays flat when the steps are O(n log n).
#include <benchmark/benchmark.h>

#include "kernel_bench_main.h"
#include "heap_count.h"

#include "zam/zam.h"
#include "parameter/param_hub_internal.h"
#include "parameter/param_links_internal.h"
#include "tests/param_box_support.h"
#include "core/runtime/sched_internal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct Box {
    static constexpr const char *class_name = "bench_hubbox";
    t_jbox b;
};

struct ValuedBox {
    static constexpr const char *class_name = "bench_hubvaluedbox";
    t_jbox b;
    double value;
};
void *valued_set(ValuedBox *x, long argc, t_atom *argv) {
    if (argc > 0 && argv) x->value = atom_getfloat(argv);
    return nullptr;
}
void *valued_get(ValuedBox *x, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return nullptr;
    if (*argc < 1 || !*argv) {
        *argv = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!*argv) return nullptr;
    }
    atom_setfloat(*argv, static_cast<t_atom_float>(x->value));
    *argc = 1;
    return nullptr;
}
void valued_methods(t_class *c) {
    class_addmethod(c, as_method(valued_set), "setvalueof", A_CANT, 0);
    class_addmethod(c, as_method(valued_get), "getvalueof", A_CANT, 0);
}

template <class F> F fn(void *h, const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(object_getmethod(h, gensym(name))));
}
using SetValue = t_zam_err (*)(t_param_hub *, t_atom_long, double, double, double, double);

// A device of n parameters, registered, numbered and current, in boxes of
// class B.
template <class B = Box> struct Device {
    explicit Device(int n) {
        if (std::is_same<B, ValuedBox>::value)
            parambox::box_class<B>(valued_methods);
        else
            parambox::box_class<B>();
        patcher = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        for (int i = 0; i < n; ++i) {
            t_object *p = parambox::make_box(patcher, B::class_name);
            if (!p) continue;
            auto *x = reinterpret_cast<t_param_object *>(p);
            x->parameter_longname = gensym(("p" + std::to_string(i)).c_str());
            object_attr_setfloat(x, gensym("parameter_speedlim"), 0);
            params.push_back(x);
        }
        object_notify(patcher, gensym("loadbang_parameter"), nullptr);
        hub = reinterpret_cast<t_param_hub *>(parameter_get_hub_for_patcher(patcher, 0));
        object_method(hub, gensym("gather"), 0);
        object_method(hub, gensym("swap"));
        fn<t_zam_err (*)(t_param_hub *, double)>(hub, "setsr")(hub, 44100);
    }
    ~Device() { object_free(patcher); }
    t_object *patcher = nullptr;
    t_param_hub *hub = nullptr;
    std::vector<t_param_object *> params;
};

// The thread's own processor time in microseconds: what a tick costs
// without the time the shared machine gives to others meanwhile.
double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double percentile(std::vector<double> &v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

// With running, the scheduler's time moves on by one host block before each
// tick, as it does while the program runs; otherwise it stays at 0, as at
// start-up, where the tick asks every parameter for the time.
template <class B, bool running = false> void host_tick(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Device<B> dev(n);
    auto set = fn<SetValue>(dev.hub, "setautomationvalue");
    auto tick = fn<t_zam_err (*)(t_param_hub *)>(dev.hub, "tick");
    // Ramps long enough to run for the whole benchmark (a day of samples).
    for (int i = 0; i < n; ++i) set(dev.hub, i, 100, 0, 44100.0 * 86400, 0);
    std::vector<double> samples, cpu_samples;
    samples.reserve(1 << 16);
    cpu_samples.reserve(1 << 16);
    const unsigned long before = heap_allocs_thisthread();
    double now = 0;
    for (auto _ : state) {
        if (running) {
            state.PauseTiming();
            zam_sched::set_logical_time(now += 1.45);
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = thread_cpu_us();
        tick(dev.hub);
        const double c1 = thread_cpu_us();
        const auto t1 = std::chrono::steady_clock::now();
        if (samples.size() < samples.capacity()) {
            samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            cpu_samples.push_back(c1 - c0);
        }
    }
    const unsigned long allocs = heap_allocs_thisthread() - before;
    zam_sched::set_logical_time(0);
    const double p99 = percentile(samples, 0.99), cpu_p99 = percentile(cpu_samples, 0.99);
    const double p50 = percentile(samples, 0.5);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_param"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["p99_us"] = p99;
    state.counters["p99_of_block"] = p99 / 1450.0;
    state.counters["p50_of_block"] = p50 / 1450.0;
    state.counters["p99_cpu_of_block"] = cpu_p99 / 1450.0;
    state.counters["allocs"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}
void BM_HostTick(benchmark::State &state) { host_tick<Box>(state); }
BENCHMARK(BM_HostTick)->Arg(16)->Arg(128)->Arg(1024);
void BM_HostTickValuedBoxes(benchmark::State &state) { host_tick<ValuedBox>(state); }
BENCHMARK(BM_HostTickValuedBoxes)->Arg(16)->Arg(128)->Arg(1024);
void BM_HostTickValuedBoxesRunning(benchmark::State &state) { host_tick<ValuedBox, true>(state); }
BENCHMARK(BM_HostTickValuedBoxesRunning)->Arg(16)->Arg(128)->Arg(1024);

// The same 100 ms ramp ticked at two rates ends at the same value.
void BM_RampEndAtTwoTickRates(benchmark::State &state) {
    Device<> dev(1);
    t_param_object *p = dev.params.front();
    auto set = fn<SetValue>(dev.hub, "setautomationvalue");
    double diff = 0;
    for (auto _ : state) {
        double ends[2];
        const double periods[2] = {1, 10};
        for (int k = 0; k < 2; ++k) {
            set(dev.hub, 0, 0, 0, 0, 0);
            set(dev.hub, 0, 100, 0, 4410, 0); // 100 ms
            const double start = p->automation_time;
            for (double t = periods[k]; t <= 120; t += periods[k]) param_object_tick(p, start + t, 0);
            ends[k] = p->parameter_lval;
        }
        diff = std::fabs(ends[0] - ends[1]);
    }
    state.counters["end_diff"] = diff;
}
BENCHMARK(BM_RampEndAtTwoTickRates);

void BM_ThousandSetsInsideTheLimit(benchmark::State &state) {
    Device<> dev(1);
    t_param_object *p = dev.params.front();
    object_attr_setfloat(p, gensym("parameter_speedlim"), 1);
    object_attr_setfloat(p, gensym("parameter_mmax"), 2000);
    auto set = fn<SetValue>(dev.hub, "setautomationvalue");
    double writes = 0, latest = 1;
    double base = 0;
    for (auto _ : state) {
        base = base > 500 ? 0 : base + 1000.5;
        double now = 0;
        object_getftime(&p->ob, &now);
        p->last_output_time = now;
        const double before = p->parameter_lval;
        for (int i = 1; i <= 1000; ++i) set(dev.hub, 0, base + i * 0.001, 0, 0, 0);
        if (p->parameter_lval != before) writes += 1;
        p->last_output_time -= 1;
        param_object_slclock(p);
        if (std::fabs(p->parameter_lval - (base + 1.0)) > 1e-9) latest = 0;
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["box_writes"] = writes / static_cast<double>(state.iterations());
    state.counters["latest"] = latest;
}
BENCHMARK(BM_ThousandSetsInsideTheLimit);

void BM_GatherSwapPrune(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Device<> dev(n);
    for (auto _ : state) {
        param_hub_gather(dev.hub, 0);
        param_hub_swap_data(dev.hub);
        param_hub_prune(dev.hub);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GatherSwapPrune)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return run_benchmarks_in_kernel(argc, argv); }
