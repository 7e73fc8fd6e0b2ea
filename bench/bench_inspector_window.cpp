// The shared inspector window following a selection (its window made but
// never shown, with its tab bar): four "+ 1" boxes of a grid patcher.
//
// BM_InspectorSameSelection: the same two boxes, in the same order, handed
// to the window again, as every "selectedboxes" change of a view does; the
// inspector and its tab stay (counter rebuilds: inspectors made per
// iteration, 0 when nothing is rebuilt).
//
// BM_InspectorNewSelection: a real change each time (the two boxes and the
// other two in turn): the inspector box is freed and made again with its
// rows.  reference_ratio in the first is how many times faster the same
// selection is than a real change (the second's time over the first's).
#include <benchmark/benchmark.h>

#include "editor_bench_support.h"
#include "jpatcherlib/inspector/inspector_internal.h"
#include "zam/zam.h"
#include "zam/zam_inspector.h"

#include <chrono>

namespace {

struct Boxes {
    t_object *patcher = nullptr;
    t_atom first[2], second[2];
};

Boxes &boxes() {
    static Boxes b;
    if (b.patcher) return b;
    editor_bench::setup();
#ifdef ZAM_EXTERNALS_DIR
    // The tab bar's plug-in, found as the program finds it.
    char name[PATH_CHAR_MAX];
    short folder = 0;
    if (path_frompathname(ZAM_EXTERNALS_DIR, &folder, name) == 0) path_addsearchpath(folder, 0);
#endif
    b.patcher = editor_bench::load_grid(4, editor_bench::Cords::Chain);
    for (int i = 0; i < 2; i++) {
        atom_setobj(b.first + i, jpatcher_getboxfromid(b.patcher, gensym(i ? "obj-2" : "obj-1")));
        atom_setobj(b.second + i, jpatcher_getboxfromid(b.patcher, gensym(i ? "obj-4" : "obj-3")));
    }
    return b;
}

double time_setup(t_atom *a, t_atom *b, int rounds) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) inspectorcontroller_setup(nullptr, 2, (i & 1) && b ? b : a, 0, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

void BM_InspectorSameSelection(benchmark::State &state) {
    Boxes &b = boxes();
    inspectorcontroller_setup(nullptr, 2, b.first, 0, 0);
    t_inspectorcontroller *x = inspectorcontroller_get();
    t_jinspector *insp = x ? x->inspector : nullptr;
    long rebuilds = 0;
    for (auto _ : state) {
        inspectorcontroller_setup(nullptr, 2, b.first, 0, 0);
        if (x && x->inspector != insp) {
            rebuilds++;
            insp = x->inspector;
        }
    }
    const double same = time_setup(b.first, nullptr, 200);
    const double change = time_setup(b.first, b.second, 40);
    state.counters["rebuilds"] = static_cast<double>(rebuilds) / static_cast<double>(state.iterations());
    state.counters["reference_ratio"] = same > 0 ? change / same : 0;
    inspectorcontroller_setup(nullptr, 0, nullptr, 0, 0);
}
BENCHMARK(BM_InspectorSameSelection);

void BM_InspectorNewSelection(benchmark::State &state) {
    Boxes &b = boxes();
    long i = 0;
    for (auto _ : state) inspectorcontroller_setup(nullptr, 2, (i++ & 1) ? b.second : b.first, 0, 0);
    inspectorcontroller_setup(nullptr, 0, nullptr, 0, 0);
}
BENCHMARK(BM_InspectorNewSelection);

} // namespace

BENCHMARK_MAIN();
