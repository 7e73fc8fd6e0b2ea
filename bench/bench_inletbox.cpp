// Messages through a subpatcher: an int from a source box into the box
// holding a subpatcher, through its inlet box and outlet box, to a sink
// box; and, as the reference, the same source and sink joined by one cord.
// The difference is what the two ports of the subpatcher cost.  Also the
// cost of adding an inlet box to a subpatcher box that has N already (the
// enclosing box's inlets re-ordered each time).
//
// Counters: "ns_per_send"; "heapallocs", every malloc, calloc and realloc
// made while sending (stays 0).
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include "tests/box_test_support.h"

#include "heap_count.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

t_atom_long g_sum = 0;

using Source = boxtest::SelfBox<0, 1>;
using Sink = boxtest::SelfBox<JBOX_FLAG_DRAWFIRSTIN, 0>;

void *sink_int(boxtest::Box *, t_atom_long n) {
    g_sum += n;
    return nullptr;
}

void setup() {
    static bool done = [] {
        zam_startup();
        boxtest::holder_class();
        class_register(S("box"), Source::setup("bench_inletbox_source", 0));
        t_class *c = Sink::setup("bench_inletbox_sink", 0);
        class_addmethod(c, as_method(sink_int), "int", A_LONG, 0);
        class_register(S("box"), c);
        return true;
    }();
    (void)done;
}

t_object *box(t_object *p, const char *cls, double x) {
    return boxtest::make(p, dictionary_sprintf("@patching_rect %.1f 40. 25. 25.", x), cls);
}

t_object *new_patcher() { return static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr)); }

// A source and a sink box in p, and the cords from the source to `to` and
// from `from` to the sink (the same box for a direct cord); the source's
// outlet.
void *ends(t_object *p, t_object *to, t_object *from) {
    t_object *src = box(p, "bench_inletbox_source", 0), *dst = box(p, "bench_inletbox_sink", 0);
    jpatcher_connectobj(p, src, 0, to ? to : dst, 0, 0, 0, 0);
    if (from) jpatcher_connectobj(p, from, 0, dst, 0, 0, 0, 0);
    return outlet_nth(src, 0);
}

void measure(benchmark::State &state, void *out) {
    const unsigned long heap_before = t_heap_allocs;
    for (auto _ : state) benchmark::DoNotOptimize(outlet_int(out, 1));
    state.counters["heapallocs"] = static_cast<double>(t_heap_allocs - heap_before);
    state.counters["ns_per_send"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ThroughSubpatcher(benchmark::State &state) {
    setup();
    t_object *p = new_patcher();
    t_object *h = box(p, "box_test_holder", 100);
    t_object *sub = boxtest::holder_patcher(h);
    t_object *in = box(sub, "inlet", 10), *out = box(sub, "outlet", 10);
    jpatcher_connectobj(sub, in, 0, out, 0, 0, 0, 0);
    measure(state, ends(p, h, h));
    object_free(p);
}
BENCHMARK(BM_ThroughSubpatcher);

void BM_RefDirectCord(benchmark::State &state) {
    setup();
    t_object *p = new_patcher();
    measure(state, ends(p, nullptr, nullptr));
    object_free(p);
}
BENCHMARK(BM_RefDirectCord);

// One more inlet box, at the left of N others (the longest walk).
void BM_AddInletBox(benchmark::State &state) {
    setup();
    const auto n = static_cast<int>(state.range(0));
    t_object *p = new_patcher();
    t_object *h = box(p, "box_test_holder", 100);
    t_object *sub = boxtest::holder_patcher(h);
    for (int i = 0; i < n; i++) box(sub, "inlet", 100 + 30.0 * i);
    for (auto _ : state) {
        t_object *b = box(sub, "inlet", 0);
        state.PauseTiming();
        jpatcher_deleteobj(sub, b);
        state.ResumeTiming();
    }
    object_free(p);
}
BENCHMARK(BM_AddInletBox)->Arg(8)->Arg(64)->Arg(512);

} // namespace

BENCHMARK_MAIN();
