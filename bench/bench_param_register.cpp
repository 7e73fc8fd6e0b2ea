// Registration of a device's parameters as the load sequence runs it: 1,000
// boxes that share one long name (each numbered by the free-name search) and
// 1,000 with names of their own.  Per box: the time and the names the search
// probed (the counter "probes"), which stays near log2 of the count.
// And making then freeing a device of 1,000 to 10,000 boxes with scripting
// names: the time per box stays flat as the device grows, and the heap a
// loaded box holds ("bytes_per_box").
#include <benchmark/benchmark.h>

#include "kernel_bench_main.h"

#include "zam/zam.h"
#include "parameter/param_hub_internal.h"
#include "tests/param_box_support.h"

#include <malloc.h>

#include <string>
#include <vector>

namespace {

struct Box {
    static constexpr const char *class_name = "bench_regbox";
    t_jbox b;
};

void register_boxes(benchmark::State &state, bool shared) {
    parambox::box_class<Box>();
    const int n = static_cast<int>(state.range(0));
    t_atom_long probes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto *patcher = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        for (int i = 0; i < n; ++i) {
            t_object *p = parambox::make_box(patcher, Box::class_name);
            if (p)
                reinterpret_cast<t_param_object *>(p)->parameter_longname =
                    gensym(shared ? "freq" : ("freq" + std::to_string(i)).c_str());
        }
        const t_atom_long before = zam_param::g_registration_probes;
        state.ResumeTiming();
        object_notify(patcher, gensym("loadbang_parameter"), nullptr);
        state.PauseTiming();
        probes += zam_param::g_registration_probes - before;
        object_free(patcher);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["probes"] =
        benchmark::Counter(static_cast<double>(probes) / static_cast<double>(state.iterations() * n));
}

// Makes n parameter boxes with scripting names in a new patcher (each name
// the patcher announces to its clients), registers them and frees the
// patcher with them.
// Bytes in use: what the C allocator handed out (mapped blocks included)
// minus what waits in the kernel's small-block free lists.
double heap_used() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks) + static_cast<double>(m.hblkhd) - static_cast<double>(freelist_total());
}

void make_and_free_named(benchmark::State &state) {
    parambox::box_class<Box>();
    const int n = static_cast<int>(state.range(0));
    std::vector<t_symbol *> names;
    for (int i = 0; i < n; ++i) names.push_back(gensym(("box" + std::to_string(i)).c_str()));
    double held = 0;
    for (auto _ : state) {
        const double before = heap_used();
        auto *patcher = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        for (int i = 0; i < n; ++i) {
            t_object *p = parambox::make_box(patcher, Box::class_name);
            if (!p) continue;
            auto *record = reinterpret_cast<t_param_object *>(p);
            record->parameter_longname = names[static_cast<size_t>(i)];
            jbox_set_varname(record->owner, names[static_cast<size_t>(i)]);
        }
        object_notify(patcher, gensym("loadbang_parameter"), nullptr);
        // The main thread's queue runs between loading and freeing, as the
        // event loop runs it.
        sched_dequeue();
        held += heap_used() - before;
        object_free(patcher);
        sched_dequeue();
    }
    state.counters["bytes_per_box"] = held / static_cast<double>(state.iterations() * n);
    state.SetItemsProcessed(state.iterations() * n);
    // Seconds per box.
    state.counters["per_box"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RegisterSharedName(benchmark::State &state) { register_boxes(state, true); }
void BM_RegisterUniqueNames(benchmark::State &state) { register_boxes(state, false); }

BENCHMARK(BM_RegisterSharedName)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterUniqueNames)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(make_and_free_named)->Name("BM_MakeAndFreeNamedBoxes")->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return run_benchmarks_in_kernel(argc, argv); }
