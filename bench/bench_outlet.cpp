// Sending along patch cords: an int through a chain of objects whose int
// method adds 1 and sends on, and one outlet fanning out to many cords.
// The counter "sysallocs" is the number of system-allocator calls made
// while sending (it stays 0).
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include "core/objects/sysmem_internal.h"

#include <vector>

namespace {

template <class F>
method M(F *f) {
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

struct Hop {
    t_object ob;
    void *out;
    t_atom_long last;
};

void *hop_int(Hop *x, t_atom_long n) {
    x->last = n;
    outlet_int(x->out, static_cast<t_atom_long>(static_cast<t_atom_ulong>(n) + 1u));
    return nullptr;
}

t_messlist *hop_ml() {
    static t_messlist *ml = [] {
        zam_startup();
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("bench_hop"), 0, nullptr);
        c_new(gensym("bench_hop"), nullptr, sizeof(Hop), 0, 0);
        addint(M(hop_int));
        c_install(&m);
        return m;
    }();
    return ml;
}

Hop *hop(const char *type) {
    auto *x = static_cast<Hop *>(c_newobject(hop_ml()));
    x->out = type ? outlet_new(x, type) : outlet_new(x, nullptr);
    x->last = 0;
    return x;
}

void run(benchmark::State &state, void *first, std::vector<Hop *> &objs, double hops_per_send) {
    const unsigned long before = sysmem_systemallocs_thisthread();
    for (auto _ : state) benchmark::DoNotOptimize(outlet_int(first, 1));
    const unsigned long allocs = sysmem_systemallocs_thisthread() - before;
    state.counters["sysallocs"] = static_cast<double>(allocs);
    state.counters["ns_per_hop"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * hops_per_send,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (Hop *x : objs) freeobject(&x->ob);
}

// A chain of `depth` objects; typed ("int") or untyped outlets.
void chain(benchmark::State &state, const char *type) {
    const int depth = static_cast<int>(state.range(0));
    std::vector<Hop *> objs;
    Hop *src = hop(type);
    objs.push_back(src);
    Hop *prev = src;
    for (int i = 0; i < depth; i++) {
        Hop *x = hop(type);
        outlet_add(prev->out, x);
        objs.push_back(x);
        prev = x;
    }
    run(state, src->out, objs, depth);
}

void BM_ChainTyped(benchmark::State &state) { chain(state, "int"); }
void BM_ChainUntyped(benchmark::State &state) { chain(state, nullptr); }

// One outlet with `width` cords, each to an object whose outlet is not
// connected.
void BM_FanOut(benchmark::State &state) {
    const int width = static_cast<int>(state.range(0));
    std::vector<Hop *> objs;
    Hop *src = hop("int");
    objs.push_back(src);
    for (int i = 0; i < width; i++) {
        Hop *x = hop("int");
        outlet_add(src->out, x);
        objs.push_back(x);
    }
    run(state, src->out, objs, width);
}

} // namespace

BENCHMARK(BM_ChainTyped)->Arg(10)->Arg(1000);
BENCHMARK(BM_ChainUntyped)->Arg(10)->Arg(1000);
BENCHMARK(BM_FanOut)->Arg(100);

BENCHMARK_MAIN();
