// Steps of the editor's mouse gestures, in a view without a window.
//
// BM_DragStep/boxes: a grid patcher of 50 or 500 boxes joined by 1,000
// cords (each box's outlet to the next 20 or 2 boxes), every box selected;
// one move gesture runs over all the iterations, each iteration one drag
// step (every moved rectangle set in one bulk update, the inner cords'
// corners offset).  Counters: inner_cords moved with the boxes,
// bounds_per_gesture (canvas bounds recomputations from the move's start
// to its end, queued ones run).
//
// BM_RubberBandStep/N: N boxes and 2N cords; the band, drawn with Alt
// (boxes and cords), alternates between the upper half of the grid and
// all of it, so that each step changes the selection of half the items.
// Counters: notifications_per_step (selection changes told to the view)
// and per_item (the same over 3N items: stays flat when linear);
// time_per_item (the step's time over the 3N items: flat when linear).
// The cords whose selection changes in a step come to the front of their
// layer together, in one pass over it.
//
// BM_SelectAll/N: everything selected from nothing (the select-all of
// boxes and cords).  Counters as above.
#include <benchmark/benchmark.h>

#include "editor_bench_support.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"

#include "zam/zam_loader_patcher.h"

#include <map>
#include <string>
#include <vector>

namespace {

using editor_bench::setup;
using zam_editor::PatcherComponent;

struct Fixture {
    t_object *patcher = nullptr, *view = nullptr;
    PatcherComponent *pc = nullptr;
};

// n boxes of the editor benchmarks' grid, each box's outlet joined to the
// next `fan` boxes' left inlets (wrapping round).
t_object *load_fan(int n, int fan) {
    std::string s = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 800.0, 600.0 ], \"locked\" : 0, "
                    "\"boxes\" : [ ";
    for (int i = 0; i < n; i++)
        s += std::string(i ? ", " : "") + "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-" +
             std::to_string(i + 1) + "\", \"text\" : \"+ 1\", \"patching_rect\" : [ " +
             std::to_string(20 + (i % editor_bench::kCols) * editor_bench::kDX) + ", " +
             std::to_string(20 + (i / editor_bench::kCols) * editor_bench::kDY) + ", 60, 22 ] } }";
    s += " ], \"lines\" : [ ";
    for (int i = 0; i < n; i++)
        for (int k = 1; k <= fan; k++)
            s += std::string(i || k > 1 ? ", " : "") + "{ \"patchline\" : { \"source\" : [ \"obj-" +
                 std::to_string(i + 1) + "\", 0 ], \"destination\" : [ \"obj-" + std::to_string((i + k) % n + 1) +
                 "\", 0 ] } }";
    s += " ] } }";
    return static_cast<t_object *>(lowload_jpatcher_frombuffer(s.c_str(), static_cast<t_atom_long>(s.size())));
}

Fixture &fixture(int n) {
    static std::map<int, Fixture> cache;
    Fixture &f = cache[n];
    if (!f.patcher) {
        f.patcher = editor_bench::load_grid(n, editor_bench::Cords::TwoPerBox);
        f.view = editor_bench::make_view(f.patcher);
        f.pc = zam_editor::view_of(f.view)->component;
        editor_bench::settle();
    }
    return f;
}

// Seconds per item of the N boxes and 2N cords: stays flat when the step
// grows linearly.
benchmark::Counter item_time(int n) {
    return benchmark::Counter(3.0 * n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DragStep(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    static std::map<int, Fixture> fans;
    Fixture &f = fans[n];
    if (!f.patcher) {
        f.patcher = load_fan(n, 1000 / n);
        f.view = editor_bench::make_view(f.patcher);
        f.pc = zam_editor::view_of(f.view)->component;
        editor_bench::settle();
    }
    PatcherComponent *pc = f.pc;
    auto &sel = pc->getBoxSelection();
    pc->selectWithin(true, false, nullptr, false);
    editor_bench::settle();
    const t_atom_long bounds0 = pc->getBoundsUpdateCount();
    pc->beginMoveSelectedBoxes();
    double d = 0;
    for (auto _ : state) {
        d += 1;
        pc->moveBoxes(d, d * 0.5);
    }
    pc->endMoveBoxes();
    editor_bench::settle();
    const t_atom_long bounds = pc->getBoundsUpdateCount() - bounds0;
    // Put the boxes back (the move's own undo step).
    jpatchercontroller_undo(pc->getPatcherController());
    editor_bench::settle();
    std::vector<t_atom> atoms;
    for (int i = 0; i < sel.getNumSelected(); i++) {
        t_atom a;
        atom_setobj(&a, sel.getSelectedItem(i)->getObject());
        atoms.push_back(a);
    }
    t_atom_long inner = 0;
    t_atom *lines = nullptr;
    jpatcher_getfullyconnectedlines(f.patcher, static_cast<t_atom_long>(atoms.size()), atoms.data(), &inner, &lines);
    if (lines) sysmem_freeptr(lines);
    state.counters["inner_cords"] = static_cast<double>(inner);
    state.counters["bounds_per_gesture"] = static_cast<double>(bounds);
}
BENCHMARK(BM_DragStep)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_RubberBandStep(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    Fixture &f = fixture(n);
    PatcherComponent *pc = f.pc;
    pc->getBoxSelection().deselectAll();
    pc->getLineSelection().deselectAll();
    const int rows = (n + editor_bench::kCols - 1) / editor_bench::kCols;
    double x0 = 0, y0 = 0, x1 = 0, ymid = 0, y1 = 0;
    int wx0 = 0, wy0 = 0, wx1 = 0, wymid = 0, wy1 = 0;
    x0 = 10;
    y0 = 10;
    x1 = 20 + editor_bench::kCols * editor_bench::kDX;
    y1 = 20 + rows * editor_bench::kDY;
    ymid = 20 + (rows / 2) * editor_bench::kDY - 5;
    pc->canvasToWorld(x0, y0, &wx0, &wy0);
    pc->canvasToWorld(x1, y1, &wx1, &wy1);
    pc->canvasToWorld(x1, ymid, &wx1, &wymid);
    const juce::Rectangle<int> half = juce::Rectangle<int>::leftTopRightBottom(wx0, wy0, wx1, wymid);
    const juce::Rectangle<int> all = juce::Rectangle<int>::leftTopRightBottom(wx0, wy0, wx1, wy1);
    const t_atom_long before = pc->getSelectionNotifications();
    bool big = false;
    for (auto _ : state) {
        big = !big;
        pc->selectWithin(true, true, big ? &all : &half, false);
    }
    const double steps = static_cast<double>(state.iterations());
    const double per = static_cast<double>(pc->getSelectionNotifications() - before) / steps;
    state.counters["notifications_per_step"] = per;
    state.counters["per_item"] = per / (3.0 * n);
    state.counters["time_per_item"] = item_time(n);
    pc->getBoxSelection().deselectAll();
    pc->getLineSelection().deselectAll();
}
BENCHMARK(BM_RubberBandStep)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_SelectAll(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    Fixture &f = fixture(n);
    PatcherComponent *pc = f.pc;
    t_atom_long told = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pc->getBoxSelection().deselectAll();
        pc->getLineSelection().deselectAll();
        const t_atom_long before = pc->getSelectionNotifications();
        state.ResumeTiming();
        pc->selectWithin(true, true, nullptr, false);
        told += pc->getSelectionNotifications() - before;
    }
    const double per = static_cast<double>(told) / static_cast<double>(state.iterations());
    state.counters["notifications"] = per;
    state.counters["per_item"] = per / (3.0 * n);
    state.counters["time_per_item"] = item_time(n);
    pc->getBoxSelection().deselectAll();
    pc->getLineSelection().deselectAll();
}
BENCHMARK(BM_SelectAll)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
