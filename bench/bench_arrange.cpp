// Arranging boxes: one step of dragging a selection of every box of a
// patcher of 1,000 boxes joined by 2,000 cords (half of them with a
// midpoint), as "moveboxes" with the patching rectangles; and the queries
// the editor runs on a mouse move over the same patcher (the hit test and
// the nearest inlet).
#include <benchmark/benchmark.h>

#include "tests/arrange_test_support.h"

#include <vector>

namespace {

using namespace arrangetest;

struct Kernel {
    Kernel() { zam_startup(); }
};
void up() { static Kernel kernel; }

struct Patch {
    t_object *p = nullptr;
    std::vector<t_object *> boxes;
    std::vector<t_atom> selection;
    Patch(int n) {
        p = newpatcher();
        for (int i = 0; i < n; i++)
            boxes.push_back(makebox(p, nullptr,
                                    {static_cast<double>(i % 40) * 120, static_cast<double>(i / 40) * 60, 100, 22}));
        for (int i = 0; i < n; i++) {
            if (t_object *l = cord(p, boxes[i], 0, boxes[(i + 1) % n], 0))
                jpatchline_insertsegment(l, 0, 5.0 + (i % 40) * 120, 40.0 + (i / 40) * 60);
            cord(p, boxes[i], 1, boxes[(i + 7) % n], 1);
        }
        selection = atoms_of(boxes);
    }
    ~Patch() { object_free(p); }
};

void BM_MoveAllBoxes(benchmark::State &state) {
    up();
    Patch w(static_cast<int>(state.range(0)));
    std::vector<t_atom> args(3);
    atom_setsym(&args[0], gensym("patching_rect"));
    atom_setfloat(&args[1], 1);
    atom_setfloat(&args[2], 1);
    args.insert(args.end(), w.selection.begin(), w.selection.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(jpatcher_moveboxes(w.p, gensym("moveboxes"), static_cast<long>(args.size()), args.data()));
    state.counters["cords"] = static_cast<double>(linklist_getsize(jpatcher_getlinelist(w.p)));
}
BENCHMARK(BM_MoveAllBoxes)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_HitTest(benchmark::State &state) {
    up();
    Patch w(1000);
    t_object *view = nullptr;
    view = dictionary_new();
    double x = 0;
    for (auto _ : state) {
        t_atom_long result = 0, part = 0;
        t_object *box = nullptr;
        jpatcher_hittest(w.p, view, x, 300, &result, &box, &part);
        benchmark::DoNotOptimize(box);
        x = x > 4000 ? 0 : x + 7;
    }
    object_free(view);
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

void BM_NearestInlet(benchmark::State &state) {
    up();
    Patch w(1000);
    double x = 0;
    for (auto _ : state) {
        t_object *box = nullptr;
        t_atom_long index = -1;
        jpatcher_nearestconnectableinlet(w.p, nullptr, x, 300, w.boxes[0], 0,
                                         static_cast<t_atom_long>(w.selection.size()), w.selection.data(), &box,
                                         &index);
        benchmark::DoNotOptimize(box);
        x = x > 4000 ? 0 : x + 7;
    }
}
BENCHMARK(BM_NearestInlet)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
