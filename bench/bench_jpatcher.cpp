// The patcher document: making and freeing a patcher of 1,000 and 10,000
// boxes of a minimal box class ("per_box" should stay flat as the count
// grows), and finding boxes by id in such a patcher, beside the same look-up
// in a std::unordered_map from id to box.
#include <benchmark/benchmark.h>

#include "bench/box_bench_support.h"
#include "zam/zam.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace boxbench;

t_object *fill(int n) {
    auto *p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    t_object *d = dictionary_new();
    dictionary_appendobject_flags(d, gensym("#P"), p, 1);
    for (int i = 0; i < n; i++) newbox(box_class("bench_jpatcher_box"), p, d, 0);
    object_free(d);
    return p;
}

void BM_PatcherMakeAndFree(benchmark::State &state) {
    up();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        t_object *p = fill(n);
        object_free(p);
        loadbang_clearqueue();
    }
    state.counters["per_box"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PatcherMakeAndFree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

std::vector<t_symbol *> ids(int n) {
    std::vector<t_symbol *> v;
    for (int i = 1; i <= n; i++) v.push_back(gensym(("obj-" + std::to_string(i)).c_str()));
    return v;
}

void BM_PatcherBoxFromId(benchmark::State &state) {
    up();
    const int n = static_cast<int>(state.range(0));
    t_object *p = fill(n);
    const auto keys = ids(n);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(jpatcher_getboxfromid(p, keys[i]));
        i = (i + 7919) % keys.size();
    }
    object_free(p);
    loadbang_clearqueue();
}
BENCHMARK(BM_PatcherBoxFromId)->Arg(1000)->Arg(10000);

void BM_UnorderedMapBoxFromId(benchmark::State &state) {
    up();
    const int n = static_cast<int>(state.range(0));
    t_object *p = fill(n);
    const auto keys = ids(n);
    std::unordered_map<t_symbol *, t_object *> map;
    for (t_symbol *k : keys) map[k] = jpatcher_getboxfromid(p, k);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i]));
        i = (i + 7919) % keys.size();
    }
    object_free(p);
    loadbang_clearqueue();
}
BENCHMARK(BM_UnorderedMapBoxFromId)->Arg(1000)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
