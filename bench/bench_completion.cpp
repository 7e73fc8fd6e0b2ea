// The completion list's query, run on each key typed into an object box:
// the box's "autocompletion_query" through the program's query object over
// every class registered in the "box" namespace (those of the start-up,
// then with 1,000 and 5,000 more registered), beside a plain prefix search
// of a sorted vector of the same names (the reference); "reference_ratio"
// is how many times the reference's time a query takes.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#ifndef ZAM_EXTERNALS_DIR
#define ZAM_EXTERNALS_DIR ""
#endif

namespace {

struct t_plain {
    t_object ob;
};

struct Kernel {
    t_object *patcher = nullptr, *box = nullptr;
    std::vector<std::string> sorted;
    int extra = 0;
    // Registers more box classes, named as a large library's might be,
    // until there are n beyond those of the start-up.
    void grow(int n) {
        static const char *stems[] = {"mix", "metro", "pack", "seq", "trig", "sel", "pipe", "scale", "peak", "tab"};
        for (; extra < n; extra++) {
            const std::string name = std::string(stems[extra % 10]) + "." + std::to_string(extra);
            t_class *c = class_new(name.c_str(), nullptr, nullptr, sizeof(t_plain), nullptr, 0);
            class_register(gensym("box"), c);
        }
        sorted.clear();
        t_atom_long kc = 0;
        t_symbol **kv = nullptr;
        class_namespace_getclassnames(gensym("box"), &kc, &kv);
        for (t_atom_long i = 0; i < kc; i++) sorted.push_back(kv[i]->s_name);
        if (kv) sysmem_freeptr(kv);
        std::sort(sorted.begin(), sorted.end());
    }
    Kernel() {
        zam_startup();
        char name[PATH_CHAR_MAX];
        short folder = 0;
        if (path_frompathname(ZAM_EXTERNALS_DIR, &folder, name) == 0) path_addsearchpath(folder, 0);
        patcher = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        box = newobject_fromboxtext(patcher, "+ 1");
        grow(0);
    }
};

Kernel &up() {
    static Kernel kernel;
    return kernel;
}

// What a user types, key by key, for a few names.
const std::vector<const char *> &typed() {
    static const std::vector<const char *> t = {"m", "me", "met", "p", "pa", "pac", "s", "se", "sel", "+", "t", "tr"};
    return t;
}

t_atom_long query(t_object *box, const char *text) {
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    object_method(box, gensym("autocompletion_query"), text, &n, &names);
    if (names) sysmem_freeptr(names);
    return n;
}

size_t reference(const std::vector<std::string> &sorted, const char *text, std::vector<const std::string *> &out) {
    out.clear();
    const std::string prefix(text);
    for (auto it = std::lower_bound(sorted.begin(), sorted.end(), prefix);
         it != sorted.end() && it->compare(0, prefix.size(), prefix) == 0; ++it)
        out.push_back(&*it);
    return out.size();
}

template <typename F> double micros_per_round(F &&f, int reps) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; i++)
        for (const char *t : typed()) f(t);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / reps;
}

void BM_CompletionQuery(benchmark::State &state) {
    Kernel &k = up();
    k.grow(static_cast<int>(state.range(0)));
    t_atom_long offered = 0;
    for (auto _ : state)
        for (const char *t : typed()) offered += query(k.box, t);
    benchmark::DoNotOptimize(offered);
    std::vector<const std::string *> out;
    const double ours = micros_per_round([&](const char *t) { benchmark::DoNotOptimize(query(k.box, t)); }, 50);
    const double ref = micros_per_round([&](const char *t) { benchmark::DoNotOptimize(reference(k.sorted, t, out)); }, 50);
    state.counters["classes"] = static_cast<double>(k.sorted.size());
    state.counters["us_per_key"] = ours / static_cast<double>(typed().size());
    state.counters["reference_us_per_key"] = ref / static_cast<double>(typed().size());
    state.counters["reference_ratio"] = ref > 0 ? ours / ref : 0;
}
BENCHMARK(BM_CompletionQuery)->ArgName("more_classes")->Arg(0)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_ReferenceSortedVectorPrefix(benchmark::State &state) {
    Kernel &k = up();
    k.grow(static_cast<int>(state.range(0)));
    std::vector<const std::string *> out;
    size_t offered = 0;
    for (auto _ : state)
        for (const char *t : typed()) offered += reference(k.sorted, t, out);
    benchmark::DoNotOptimize(offered);
}
BENCHMARK(BM_ReferenceSortedVectorPrefix)->ArgName("more_classes")->Arg(0)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
