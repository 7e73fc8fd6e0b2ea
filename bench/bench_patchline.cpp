// Patch cords: making a cord between two boxes (plugging it into the
// runtime included) and freeing it; rebuilding the paths of 1,000 and
// 10,000 routed cords (what moving every box costs); and hit-testing a
// point against every cord (what the editor does on a mouse move over a
// patcher), per cord.
#include <benchmark/benchmark.h>

#include "bench/box_bench_support.h"
#include "zam/zam.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

using namespace boxbench;

// Does nothing with the number: these benchmarks make, route and hit-test cords but send nothing
// through them, so the boxes only need methods to exist.
void *box_int(Box *, t_atom_long) { return nullptr; }

void add_methods(t_class *c) {
    class_addmethod(c, as_method(box_int), "int", A_LONG, 0);
    class_addmethod(c, as_method(box_int), "in1", A_LONG, 0);
}

// The patcher with its n boxes and the n - 1 cords between them, in order: cords[i] runs from
// boxes[i] to boxes[i + 1]. The vectors only borrow their pointers, since release frees p alone.
struct Patch {
    t_object *p = nullptr;
    std::vector<t_object *> boxes, cords;
};

// n boxes in a grid, each joined to the next by a cord with four midpoints.
Patch fill(int n) {
    Patch w;
    w.p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    t_object *d = dictionary_new();
    // The patcher is used long after d is freed below, so this entry must not take it along.
    dictionary_appendobject_flags(d, gensym("#P"), w.p, 1);
    for (int i = 0; i < n; i++) {
        Box *x = newbox(box_class("bench_patchline_box", add_methods), w.p, d, JBOX_FLAG_DRAWFIRSTIN);
        // Columns are 120 apart and rows 60, with 100 boxes a row: box 250 stands in column 50 of
        // row 2, at x 6000, y 120.
        x->b.b_patching_rect = {static_cast<double>(i % 100) * 120, static_cast<double>(i / 100) * 60, 100, 22};
        intin(x, 1);
        intout(x);
        w.boxes.push_back(&x->b.b_ob);
    }
    object_free(d);
    for (int i = 0; i + 1 < n; i++) {
        // Argument order for a cord: patcher, source box, outlet, destination box, inlet.
        // BM_CordMakeAndFree builds the same five.
        t_atom a[5];
        atom_setobj(a, w.p);
        atom_setobj(a + 1, w.boxes[i]);
        atom_setlong(a + 2, 0);
        atom_setobj(a + 3, w.boxes[i + 1]);
        atom_setlong(a + 4, 1);
        auto *l = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatchline"), 5, a));
        const t_rect r = reinterpret_cast<t_jbox *>(w.boxes[i])->b_patching_rect;
        t_atom m[8];
        const double mx = r.x + 110, my = r.y + 40;
        // Four x, y pairs. For a box at 0, 0 they are 9.5, 40, then 110, 40, then 110, 10, then
        // 150, 10: below the box, across into the gap between columns, up, and over the next
        // column.
        const double v[8] = {r.x + 9.5, my, mx, my, mx, my - 30, mx + 40, my - 30};
        for (int k = 0; k < 8; k++) atom_setfloat(m + k, v[k]);
        object_attr_setvalueof(l, gensym("midpoints"), 8, m);
        w.cords.push_back(l);
    }
    return w;
}

void release(Patch &w) {
    object_free(w.p);
    loadbang_clearqueue();
}

void BM_CordMakeAndFree(benchmark::State &state) {
    up();
    Patch w = fill(2);
    // fill(2) made one cord between the two boxes. It goes first, so that each cord of the loop
    // joins a free pair; cords[0] dangles from here on and must not be used.
    object_free(w.cords[0]);
    t_atom a[5];
    atom_setobj(a, w.p);
    atom_setobj(a + 1, w.boxes[0]);
    atom_setlong(a + 2, 0);
    atom_setobj(a + 3, w.boxes[1]);
    atom_setlong(a + 4, 1);
    for (auto _ : state) {
        auto *l = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatchline"), 5, a));
        benchmark::DoNotOptimize(l);
        object_free(l);
    }
    release(w);
}
BENCHMARK(BM_CordMakeAndFree);

void BM_CordPaths(benchmark::State &state) {
    up();
    Patch w = fill(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (t_object *l : w.cords) jpatchline_updatepath(l);
    // The count is scaled by the iterations, divided by the time and inverted, which gives time
    // per cord: 999 cords in 100 microseconds come to about 100 ns each.
    state.counters["per_cord_ns"] = benchmark::Counter(static_cast<double>(w.cords.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    release(w);
}
BENCHMARK(BM_CordPaths)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CordHitTest(benchmark::State &state) {
    up();
    Patch w = fill(static_cast<int>(state.range(0)));
    t_atom a[4], rv;
    // The point 5000, 3000 lies far below the grid of 1,000 boxes, whose last row is at y 540, but
    // inside that of 10,000, whose rows reach y 5940.
    const double v[4] = {5000, 3000, 3, 3};
    for (int k = 0; k < 4; k++) atom_setfloat(a + k, v[k]);
    for (auto _ : state)
        for (t_object *l : w.cords) object_method_typed(l, gensym("hittest"), 4, a, &rv);
    state.counters["per_cord_ns"] = benchmark::Counter(static_cast<double>(w.cords.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    release(w);
}
BENCHMARK(BM_CordHitTest)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
