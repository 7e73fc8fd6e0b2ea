// The target search of a pending patch cord, run on every mouse move.
//
// BM_PendingCordTargetSearch/N: a grid patcher of N boxes chained by cords;
// a cord is pending from the first box's outlet; each iteration is one
// mouse move, alternating between points just above a box's left inlet (a
// target is found) and points between two boxes of a row.
// Counters: targets found per move, and allocs_per_move (heap allocations
// of one move once the search has run over the patcher).
#include <benchmark/benchmark.h>

#include "editor_bench_support.h"
#include "heap_count.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"

namespace {

using editor_bench::kCols;
using editor_bench::kDX;
using editor_bench::kDY;

void BM_PendingCordTargetSearch(benchmark::State &state) {
    editor_bench::setup();
    const int n = static_cast<int>(state.range(0));
    t_object *p = editor_bench::loaded_grid(n, editor_bench::Cords::Chain);
    t_object *view = editor_bench::make_view(p);
    zam_editor::PatcherComponent *pc = zam_editor::view_of(view)->component;
    editor_bench::settle();
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>(30, 40),
                             juce::ModifierKeys(), 0, 0, 0, 0, 0, pc, pc, juce::Time(), juce::Point<float>(30, 40),
                             juce::Time(), 1, false);
    pc->startConnecting(jpatcher_get_firstobject(p), 0, true, e);
    if (!pc->getPendingCord()) {
        state.SkipWithError("no pending cord");
        object_free(view);
        return;
    }
    // Odd moves: just above a box's left inlet; even moves: halfway between
    // two boxes of a row, more than 24 units from either.
    auto point = [&](long i, double *x, double *y) {
        const long box = (i * 7919) % n;
        *x = 20 + (box % kCols) * kDX + ((i & 1) ? 4 : -15);
        *y = 20 + (box / kCols) * kDY + ((i & 1) ? -3 : 11);
    };
    // The first search grows the kept storage to the patcher's size.
    pc->updateHighlightedInletOrOutlet(20, 20);
    long moves = 0, found = 0;
    const unsigned long before = heap_allocs_thisthread();
    for (auto _ : state) {
        double x = 0, y = 0;
        point(moves++, &x, &y);
        pc->updateHighlightedInletOrOutlet(x, y);
        if (pc->getMouseNearBox()) found++;
    }
    const unsigned long allocs = heap_allocs_thisthread() - before;
    state.counters["allocs_per_move"] = moves ? static_cast<double>(allocs) / static_cast<double>(moves) : 0;
    state.counters["found_per_move"] = moves ? static_cast<double>(found) / static_cast<double>(moves) : 0;
    pc->abandonPendingLine();
    object_free(view);
    editor_bench::settle();
}
BENCHMARK(BM_PendingCordTargetSearch)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
