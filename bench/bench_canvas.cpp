// Scrolling and painting the canvas.
//
// BM_ScrollStep/N/buffered: a 1200 x 900 editor of N boxes (two cords per
// box), scrolled 16 pixels right (and back at the content's end) and its
// cords layer painted over the visible area into an image, per step.  With the cords layer buffered
// (1) the image of the cords is moved and only the uncovered strip is drawn
// again from the cords: "cord_pixels_per_step" is that strip (16 x the view
// height); without it (0) every cord in view is drawn again each step, and
// the counter is the whole view.
//
// BM_CanvasBackground/changes: the canvas background with the grid painted
// over the view, per paint, while nothing changes (0) or while the zoom,
// grid size, line mode or colour change before every paint (1):
// "tile_builds_per_paint" is 0 in the first case and 1 in the second.
#include <benchmark/benchmark.h>

#include "editor_bench_support.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"

namespace {

using namespace zam_editor;

PatcherComponent *editor_of(int n, t_object **view) {
    editor_bench::setup();
    t_object *p = editor_bench::loaded_grid(n, editor_bench::Cords::TwoPerBox);
    t_object *v = editor_bench::make_view(p);
    editor_bench::settle();
    PatcherComponent *pc = view_of(v)->component;
    pc->setBounds(0, 0, 1200, 900);
    editor_bench::settle();
    *view = v;
    return pc;
}

void BM_ScrollStep(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const bool buffered = state.range(1) != 0;
    t_object *v = nullptr;
    PatcherComponent *pc = editor_of(n, &v);
    PatcherViewport *vp = pc->getViewport();
    PatcherLayerComponent *cords = pc->getCordsLayer();
    cords->setBufferComponentAndChildrenToImage(buffered);
    juce::Component *content = pc->getPatcherContentComponent();
    juce::Image img(juce::Image::ARGB, vp->getViewWidth(), vp->getViewHeight(), true);
    // The cords layer alone over the visible area, as the viewport's paint
    // reaches it (through its image when buffered).
    const auto paint = [&] {
        juce::Graphics g(img);
        const auto at = content->getLocalPoint(cords, juce::Point<int>()) - vp->getViewPosition();
        g.setOrigin(at);
        g.reduceClipRegion(juce::Rectangle<int>(-at.x, -at.y, img.getWidth(), img.getHeight()));
        if (buffered) cords->paintBufferedComponent(g);
        else cords->paintEntireComponent(g, false);
    };
    vp->setViewPosition(0, 0, 0);
    paint();
    cords->resetBufferStats();
    const int maxX = pc->getPatcherContentComponent()->getWidth() - vp->getViewWidth();
    long long steps = 0;
    for (auto _ : state) {
        int x = vp->getViewPosition().x + 16;
        if (x > maxX) x = 0;
        vp->setViewPosition(x, 0, 0);
        paint();
        steps++;
    }
    const auto &st = cords->getBufferStats();
    const double view = static_cast<double>(vp->getViewWidth()) * vp->getViewHeight();
    state.counters["cord_pixels_per_step"] =
        steps ? (buffered ? static_cast<double>(st.pixelsRendered) / static_cast<double>(steps) : view) : 0;
    state.counters["strip_pixels"] = 16.0 * vp->getViewHeight();
    object_free(v);
}
BENCHMARK(BM_ScrollStep)->ArgsProduct({{500, 5000}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_CanvasBackground(benchmark::State &state) {
    const bool changes = state.range(0) != 0;
    t_object *v = nullptr;
    PatcherComponent *pc = editor_of(500, &v);
    t_object *p = pc->getPatcher();
    PatcherContentComponent *content = pc->getPatcherContentComponent();
    PatcherViewport *vp = pc->getViewport();
    juce::Image img(juce::Image::ARGB, vp->getViewWidth(), vp->getViewHeight(), true);
    long long paints = 0, i = 0;
    {
        juce::Graphics g(img);
        content->paint(g); // the first tile
    }
    const long long before = content->getGridTileBuilds();
    for (auto _ : state) {
        if (changes) {
            switch (i++ % 4) {
            case 0: pc->ZoomTo(i % 8 < 4 ? 1.25 : 1.0); break;
            case 1: jpatcher_set_gridsize(p, i % 8 < 4 ? 20 : 15, i % 8 < 4 ? 20 : 15); break;
            case 2: object_attr_setchar(v, gensym("grid"), i % 8 < 4 ? 1 : 0); break;
            default: {
                t_atom a[4];
                const float c = i % 8 < 4 ? 0.95f : 1.0f;
                for (int k = 0; k < 4; k++) atom_setfloat(a + k, k < 3 ? c : 1.0f);
                object_attr_setvalueof(p, gensym("editing_bgcolor"), 4, a);
            }
            }
        } else {
            vp->setViewPosition((vp->getViewPosition().x + 7) % 400, 0, 0);
        }
        juce::Graphics g(img);
        g.setOrigin(-vp->getViewPosition());
        content->paint(g);
        paints++;
    }
    state.counters["tile_builds_per_paint"] =
        paints ? static_cast<double>(content->getGridTileBuilds() - before) / static_cast<double>(paints) : 0;
    object_free(v);
}
BENCHMARK(BM_CanvasBackground)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
