// Patcher views.
//
// BM_OpenView/N: a patcher of N boxes (in a chain of cords) made into a
// view and its editor (a view class without a window), then freed; the
// patcher is loaded once, outside the timing.  "ns_per_box" is the time per
// box and "bytes_per_box" the heap the open view holds per box; both should
// stay about flat from 500 to 5,000 boxes.
//
// BM_GeometryBurst/N: 1,000 box moves in one turn of the main loop, then
// the turn ends; "recomputations" counts the canvas-bounds recomputations
// per burst (1), "ns_per_burst" the whole burst at N boxes.
//
// BM_BoundsRecompute/N: one canvas-bounds recomputation at N boxes.
#include <benchmark/benchmark.h>

#include "editor_bench_support.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_loader_patcher.h"
#include "zam/zam_jpatcher_queries.h"

#include <malloc.h>
#include <map>
#include <string>

namespace {

using editor_bench::make_view;
using editor_bench::settle;
using editor_bench::setup;

t_object *load(int n) { return editor_bench::load_grid(n, editor_bench::Cords::Chain); }
t_object *loaded(int n) { return editor_bench::loaded_grid(n, editor_bench::Cords::Chain); }

void BM_OpenView(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    t_object *p = loaded(n);
    double bytes = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        t_object *v = make_view(p);
        state.PauseTiming();
        bytes = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
        state.ResumeTiming();
        object_free(v);
    }
    state.counters["ns_per_box"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_box"] = bytes / n;
    settle();
}
BENCHMARK(BM_OpenView)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_GeometryBurst(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    t_object *p = load(n);
    t_object *v = make_view(p);
    settle();
    zam_editor::PatcherComponent *pc = zam_editor::view_of(v)->component;
    t_object *b = jpatcher_getboxfromid(p, gensym("obj-1"));
    double per = 0;
    t_atom_long bursts = 0;
    for (auto _ : state) {
        const t_atom_long before = pc->getBoundsUpdateCount();
        for (int i = 0; i < 1000; i++) {
            t_rect r{20.0 + (i & 7), 20.0 + (i & 3), 60, 22};
            jbox_set_patching_rect(b, &r);
        }
        settle();
        per += static_cast<double>(pc->getBoundsUpdateCount() - before);
        bursts++;
    }
    state.counters["recomputations"] = bursts ? per / static_cast<double>(bursts) : 0;
    state.counters["ns_per_burst"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    object_free(v);
    object_free(p);
    settle();
}
BENCHMARK(BM_GeometryBurst)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_BoundsRecompute(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    t_object *p = load(n);
    t_object *v = make_view(p);
    settle();
    zam_editor::PatcherComponent *pc = zam_editor::view_of(v)->component;
    for (auto _ : state) pc->doUpdateBounds();
    object_free(v);
    object_free(p);
    settle();
}
BENCHMARK(BM_BoundsRecompute)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The span of every box alone (the patcher's share of a recomputation).
void BM_BoxSpan(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    t_object *p = loaded(n);
    t_object *v = make_view(p);
    for (auto _ : state) {
        t_rect r{0, 0, 0, 0};
        jpatcher_boxspan(p, v, 0, nullptr, &r);
        benchmark::DoNotOptimize(r);
    }
    object_free(v);
    settle();
}
BENCHMARK(BM_BoxSpan)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
