// The patcher document: making and freeing a patcher of 1,000 and 10,000
// boxes of a minimal box class ("per_box" should stay flat as the count
// grows), and finding boxes by id in such a patcher, beside the same look-up
// in a std::unordered_map from id to box.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
};
void up() { static Kernel kernel; }

template <class F> method M(F *f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

struct Box {
    t_jbox b;
};

void *box_free(Box *x) {
    jbox_free(&x->b);
    return nullptr;
}

t_class *box_class() {
    static t_class *c = [] {
        t_class *k = class_new("bench_jpatcher_box", nullptr, M(box_free), sizeof(Box), nullptr, 0);
        jbox_initclass(k, 0);
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

t_object *fill(int n) {
    auto *p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    t_object *d = dictionary_new();
    dictionary_appendobject_flags(d, gensym("#P"), p, 1);
    for (int i = 0; i < n; i++) {
        auto *x = static_cast<Box *>(object_alloc(box_class()));
        t_atom args[2];
        atom_setobj(args, p);
        atom_setobj(args + 1, d);
        jbox_new(&x->b, 0, 2, args);
    }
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
