// Mouse-move hit testing over patch cords.
//
// BM_CordHitTest/N/zoom/prefilter: a patcher of N boxes and 2N cords (each
// box's outlet to the next box and to the one after) in a view without a
// window, at zoom 1 or 4; 1,024 mouse points spread over the boxes, each
// tested against every cord the way the editor finds the cord under the
// mouse.  prefilter 1: the cord component's hit test (the component's
// bounds first, the cord asked "hittest" only when the hit square meets
// them); prefilter 0: every cord asked "hittest" for every point.
// Counters: mean_ns and p99_ns per move, allocs_per_move (heap blocks
// taken per move, from a counting malloc), hits per move.
#include <benchmark/benchmark.h>

#include "editor_bench_support.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_loader_patcher.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern "C" void *__libc_malloc(size_t);
namespace {
thread_local bool t_counting = false;
size_t g_allocs = 0;
} // namespace
extern "C" void *malloc(size_t n) {
    if (t_counting) g_allocs++;
    return __libc_malloc(n);
}

namespace {

using editor_bench::setup;

struct Fixture {
    t_object *patcher = nullptr, *view = nullptr;
    std::vector<zam_editor::PatchlineComponent *> cords;
};

Fixture &fixture(int n) {
    static std::map<int, Fixture> cache;
    Fixture &f = cache[n];
    if (!f.patcher) {
        f.patcher = editor_bench::load_grid(n, editor_bench::Cords::TwoPerBox);
        f.view = editor_bench::make_view(f.patcher);
        zam_editor::PatcherComponent *pc = zam_editor::view_of(f.view)->component;
        for (t_object *l = jpatcher_getfirstline(f.patcher); l; l = jpatchline_get_nextline(l))
            if (auto *c = pc->PatchlineComponentFromPatchline(l)) f.cords.push_back(c);
    }
    return f;
}

void BM_CordHitTest(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    const double zoom = static_cast<double>(state.range(1));
    const bool prefilter = state.range(2) != 0;
    Fixture &f = fixture(n);
    zam_editor::PatcherComponent *pc = zam_editor::view_of(f.view)->component;
    pc->ZoomTo(zoom);
    // Points over the boxes' area, in the cords layer's pixels.
    std::vector<juce::Point<int>> points;
    unsigned seed = 12345;
    const int rows = (n + 49) / 50;
    for (int i = 0; i < 1024; i++) {
        seed = seed * 1103515245u + 12345u;
        const double x = 20 + (seed >> 8) % (50 * 90);
        seed = seed * 1103515245u + 12345u;
        const double y = 20 + (seed >> 8) % (rows * 40 + 22);
        int cx = 0, cy = 0;
        pc->canvasToComponentPosition(pc->getCordsLayer(), x, y, &cx, &cy);
        points.push_back({cx, cy});
    }
    std::vector<double> times;
    times.reserve(1024 * 64);
    size_t allocs = 0, moves = 0, hits = 0;
    const int side = zam_editor::PatchlineComponent::hitSquareSide(zoom);
    t_symbol *hittest = gensym("hittest");
    for (auto _ : state) {
        for (const juce::Point<int> &p : points) {
            const auto t0 = std::chrono::steady_clock::now();
            const size_t a0 = g_allocs;
            t_counting = true;
            for (zam_editor::PatchlineComponent *c : f.cords) {
                int seg = -1;
                if (prefilter) {
                    if (c->hitTest(p.x - c->getX(), p.y - c->getY(), &seg)) hits++;
                } else {
                    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                    pc->worldToCanvas(p.x - side / 2, p.y - side / 2, &x0, &y0);
                    pc->worldToCanvas(p.x - side / 2 + side, p.y - side / 2 + side, &x1, &y1);
                    t_atom av[4], rv;
                    atom_setfloat(av, x0);
                    atom_setfloat(av + 1, y0);
                    atom_setfloat(av + 2, x1 - x0);
                    atom_setfloat(av + 3, y1 - y0);
                    atom_setlong(&rv, -1);
                    if (object_method_typed(c->getObject(), hittest, 4, av, &rv) == 0 && atom_getlong(&rv) != -1) hits++;
                }
            }
            t_counting = false;
            allocs += g_allocs - a0;
            const auto t1 = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
            moves++;
        }
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    state.counters["mean_ns"] = times.empty() ? 0 : sum / static_cast<double>(times.size());
    state.counters["p99_ns"] = times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * 99 / 100)];
    state.counters["allocs_per_move"] = moves ? static_cast<double>(allocs) / static_cast<double>(moves) : 0;
    state.counters["hits_per_move"] = moves ? static_cast<double>(hits) / static_cast<double>(moves) : 0;
    state.counters["cords"] = static_cast<double>(f.cords.size());
    pc->ZoomTo(1.0);
}

BENCHMARK(BM_CordHitTest)
    ->ArgsProduct({{500, 2000, 5000}, {1, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
