// Box layers: a full repaint of a view of N "+ 1" boxes (the whole canvas
// painted into one image, every box component asked to repaint, so that
// the toolkit's own image of a buffered component is not what is copied)
// with every box's frame and background images warm (copied) and cold
// (every layer invalidated first, as a zoom does, so each is drawn again).
//
// BM_FullRepaint/N: the timed loop is the warm repaint; each iteration
// also times one cold repaint outside the loop's clock.  "warm_ms" and
// "cold_ms" are the mean frame times, "cold_over_warm" their ratio,
// "layers_drawn_warm" and "layers_drawn_cold" the layer images drawn per
// frame (0 when warm), "warm_over_juce" and "cold_over_juce" the frame
// times over that of JUCE drawing the same boxes straight into an image.
#include <benchmark/benchmark.h>

#include "editor_bench_support.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"

#include <chrono>

namespace {

using namespace zam_editor;

t_atom_long layers_drawn(PatcherComponent *pc) {
    t_atom_long n = 0;
    for (BoxComponent *bc : pc->getBoxComponents()) n += bc->getLayerRedraws();
    return n;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_FullRepaint(benchmark::State &state) {
    editor_bench::setup();
    const int n = static_cast<int>(state.range(0));
    t_object *v = editor_bench::make_view(editor_bench::loaded_grid(n, editor_bench::Cords::Chain));
    editor_bench::settle();
    PatcherComponent *pc = view_of(v)->component;
    const juce::Rectangle<int> area = editor_bench::canvas_area(pc, n);
    juce::Image img(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    // Two paints: the first fills the images, the second settles the
    // background that the first frame's cache change invalidated.
    editor_bench::paint_world(pc, img, area);
    for (BoxComponent *bc : pc->getBoxComponents()) bc->repaint();
    editor_bench::paint_world(pc, img, area);
    double warm = 0, cold = 0, warmDrawn = 0, coldDrawn = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (BoxComponent *bc : pc->getBoxComponents()) bc->repaint();
        state.ResumeTiming();
        const t_atom_long before = layers_drawn(pc);
        const auto t0 = std::chrono::steady_clock::now();
        editor_bench::paint_world(pc, img, area);
        warm += ms_since(t0);
        state.PauseTiming();
        warmDrawn += static_cast<double>(layers_drawn(pc) - before);
        for (BoxComponent *bc : pc->getBoxComponents()) {
            bc->invalidateAllLayers();
            bc->repaint();
        }
        const t_atom_long coldBefore = layers_drawn(pc);
        const auto t1 = std::chrono::steady_clock::now();
        editor_bench::paint_world(pc, img, area);
        cold += ms_since(t1);
        coldDrawn += static_cast<double>(layers_drawn(pc) - coldBefore);
        frames++;
        state.ResumeTiming();
    }
    if (frames) {
        state.counters["warm_ms"] = warm / frames;
        state.counters["cold_ms"] = cold / frames;
        state.counters["cold_over_warm"] = warm > 0 ? cold / warm : 0;
        state.counters["layers_drawn_warm"] = warmDrawn / frames;
        state.counters["layers_drawn_cold"] = coldDrawn / frames;
        const double ref = editor_bench::juce_reference_ms(n, 1.0, area);
        state.counters["warm_over_juce"] = ref > 0 ? warm / frames / ref : 0;
        state.counters["cold_over_juce"] = ref > 0 ? cold / frames / ref : 0;
    }
    object_free(v);
    editor_bench::settle();
}
BENCHMARK(BM_FullRepaint)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
