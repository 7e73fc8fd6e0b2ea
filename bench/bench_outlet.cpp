// Sending along patch cords: an int through a chain of objects whose int
// method adds 1 and sends on, and one outlet fanning out to many cords.
//
// The reference (BM_RefChain) is the floor for the same work: a chain of
// plain C++ nodes, each adding 1 and calling the next through a function
// pointer, with no guard, no typing and no connection list.
//
// Counters: "ns_per_hop"; "heapallocs", every malloc, calloc and realloc
// made on the sending thread while sending (this program counts them all,
// whoever calls them); "sysallocs", the kernel's own count of calls to the
// system allocator.  Both stay 0.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include "core/objects/sysmem_internal.h"

#include <cstddef>
#include <vector>

// ---- Counting every heap allocation of a thread ----

#include "heap_count.h"

namespace {

struct Hop {
    t_object ob;
    void *out;
    t_atom_long last;
};

// The method ends in its outlet call, so the call is a jump and the hop
// leaves no frame of its own on the stack.
void *hop_int(Hop *x, t_atom_long n) {
    x->last = n;
    return outlet_int(x->out, static_cast<t_atom_long>(static_cast<t_atom_ulong>(n) + 1u));
}

t_messlist *hop_ml() {
    static t_messlist *ml = [] {
        zam_startup();
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("bench_hop"), 0, nullptr);
        c_new(gensym("bench_hop"), nullptr, sizeof(Hop), 0, 0);
        addint(as_method(hop_int));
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

template <typename Send>
void measure(benchmark::State &state, double hops_per_send, Send send) {
    const unsigned long sys_before = sysmem_systemallocs_thisthread();
    const unsigned long heap_before = t_heap_allocs;
    for (auto _ : state) send();
    state.counters["heapallocs"] = static_cast<double>(t_heap_allocs - heap_before);
    state.counters["sysallocs"] = static_cast<double>(sysmem_systemallocs_thisthread() - sys_before);
    state.counters["ns_per_hop"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * hops_per_send,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void run(benchmark::State &state, void *first, std::vector<Hop *> &objs, double hops_per_send) {
    measure(state, hops_per_send, [first] { benchmark::DoNotOptimize(outlet_int(first, 1)); });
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

// ---- The reference: the same adds through plain function pointers ----

struct RefHop {
    void *(*fn)(RefHop *, t_atom_long);
    RefHop *next;
    t_atom_long last;
};

__attribute__((noinline)) void *ref_int(RefHop *x, t_atom_long n) {
    x->last = n;
    // The same shape as an outlet call: a test, then the call through the
    // pointer, not a jump (the hop's own frame stays on the stack).
    if (RefHop *next = x->next) benchmark::DoNotOptimize(next->fn(next, static_cast<t_atom_long>(static_cast<t_atom_ulong>(n) + 1u)));
    return nullptr;
}

void BM_RefChain(benchmark::State &state) {
    const int depth = static_cast<int>(state.range(0));
    std::vector<RefHop> nodes(static_cast<size_t>(depth) + 1);
    for (size_t i = 0; i < nodes.size(); i++) {
        nodes[i].fn = ref_int;
        nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        nodes[i].last = 0;
    }
    RefHop *first = &nodes[0];
    measure(state, depth, [first] { benchmark::DoNotOptimize(first->fn(first, 1)); });
}

} // namespace

BENCHMARK(BM_ChainTyped)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_ChainUntyped)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_RefChain)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_FanOut)->Arg(100);

BENCHMARK_MAIN();
