// Boxes drawn by the editor.
//
// BM_FirstPaint/N: a view of N boxes (two cords per box) made, then its
// whole canvas painted once into an image: the box components make their
// frame and background images and hand each object a context.
// "layer_images" counts the images drawn in the frame, "layer_bytes_per_box"
// the memory they hold (under 4 x 4 of a box's area in bytes at any zoom).
// "juce_ratio" is the frame time over that of JUCE drawing the same boxes
// (rounded fill, border, ports, text) straight into an image of the same
// size.
//
// BM_RepaintAfterZoom/N: one zoom step (1 <-> 1.25) and the repaint of the
// whole canvas that follows (every cached image is redrawn at the new size).
//
// BM_HitTest/N/zoom: mouse-move hit testing over the boxes: the topmost box
// component under the point (a walk of the box layers from the front), then
// where on the box it falls (jbox_hittest); mean and
// p99 per move, and "allocs_per_move" (operator new calls), which must be 0.
#include <benchmark/benchmark.h>

#include "editor_bench_support.h"
#include "jpatcherlib/editor/boxlayers/boxlayer.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_loader_patcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<long> g_news{0};
}

// Counts the program's operator new calls (the replacement allocates with
// malloc, so its deletes free with free).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace zam_editor;

using editor_bench::kCols;
using editor_bench::kDX;
using editor_bench::kDY;
using editor_bench::kH;
using editor_bench::juce_reference_ms;
using editor_bench::kW;
using editor_bench::setup;

t_object *loaded(int n) { return editor_bench::loaded_grid(n, editor_bench::Cords::TwoPerBox); }

t_object *make_view(t_object *p) {
    t_object *v = editor_bench::make_view(p);
    editor_bench::settle();
    return v;
}


t_atom_long layer_images(PatcherComponent *pc) {
    t_atom_long n = 0;
    for (BoxComponent *bc : pc->getBoxComponents()) n += bc->getLayerRedraws();
    return n;
}

double layer_bytes(PatcherComponent *pc) {
    double bytes = 0;
    for (BoxComponent *bc : pc->getBoxComponents())
        for (const char *name : {"#framelayer", "#bglayer"})
            if (t_boxlayer *l = bc->getLayer(gensym(name), false))
                if (l->surface)
                    bytes += 4.0 * static_cast<double>(jgraphics_image_surface_get_width(l->surface)) *
                             static_cast<double>(jgraphics_image_surface_get_height(l->surface));
    return bytes;
}

void BM_FirstPaint(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    t_object *p = loaded(n);
    double images = 0, bytes = 0, total = 0;
    juce::Rectangle<int> area;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t_object *v = make_view(p);
        PatcherComponent *pc = view_of(v)->component;
        area = editor_bench::canvas_area(pc, n);
        juce::Image img(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        const t_atom_long before = layer_images(pc);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        editor_bench::paint_world(pc, img, area);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        images = static_cast<double>(layer_images(pc) - before);
        bytes = layer_bytes(pc);
        object_free(v);
        for (int i = 0; i < 3; i++) zam_tick();
        frames++;
        state.ResumeTiming();
    }
    const double ref = juce_reference_ms(n, 1.0, area);
    state.counters["layer_images"] = images;
    state.counters["layer_bytes_per_box"] = bytes / n;
    state.counters["frame_ms"] = frames ? total / frames : 0;
    state.counters["juce_ms"] = ref;
    state.counters["juce_ratio"] = frames && ref > 0 ? total / frames / ref : 0;
}
BENCHMARK(BM_FirstPaint)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RepaintAfterZoom(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    t_object *v = make_view(loaded(n));
    PatcherComponent *pc = view_of(v)->component;
    {
        const auto area = editor_bench::canvas_area(pc, n);
        juce::Image img(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        editor_bench::paint_world(pc, img, area);
    }
    double zoom = 1.0, images = 0, total = 0, maxbytes = 0;
    long frames = 0;
    juce::Rectangle<int> area;
    for (auto _ : state) {
        zoom = zoom == 1.0 ? 1.25 : 1.0;
        state.PauseTiming();
        const t_atom_long before = layer_images(pc);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        pc->ZoomTo(zoom);
        area = editor_bench::canvas_area(pc, n);
        juce::Image img(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        editor_bench::paint_world(pc, img, area);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        images = static_cast<double>(layer_images(pc) - before);
        maxbytes = std::max(maxbytes, layer_bytes(pc));
        frames++;
        state.ResumeTiming();
    }
    const double ref = juce_reference_ms(n, zoom, area);
    state.counters["layer_images"] = images;
    state.counters["layer_bytes_per_box"] = maxbytes / n;
    state.counters["juce_ratio"] = frames && ref > 0 ? total / frames / ref : 0;
    object_free(v);
    for (int i = 0; i < 3; i++) zam_tick();
}
BENCHMARK(BM_RepaintAfterZoom)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(4);

// The topmost box component under a world point: the foreground layer, then
// the background layer, each from its front.
BoxComponent *box_at(PatcherComponent *pc, juce::Point<int> pt) {
    for (PatcherLayerComponent *layer : {pc->getForegroundLayer(), pc->getBackgroundLayer()}) {
        if (!layer->isVisible()) continue;
        const auto local = pt - layer->getPosition();
        for (int i = layer->getNumChildComponents(); --i >= 0;) {
            juce::Component *c = layer->getChildComponent(i);
            if (!c->isVisible() || !c->getBounds().contains(local)) continue;
            if (auto *bc = dynamic_cast<BoxComponent *>(c))
                if (bc->hitTest(local.x - c->getX(), local.y - c->getY())) return bc;
        }
    }
    return nullptr;
}

void BM_HitTest(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    const double zoom = static_cast<double>(state.range(1));
    t_object *v = make_view(loaded(n));
    PatcherComponent *pc = view_of(v)->component;
    // A window-sized editor: a hit test only finds what is on screen.
    pc->setBounds(0, 0, 1600, 1200);
    pc->ZoomTo(zoom);
    // Points over the whole canvas, on boxes and between them.
    std::vector<juce::Point<int>> points;
    std::vector<double> times;
    const int moves = 4096;
    points.reserve(moves);
    times.reserve(moves);
    // Points over the visible part of the canvas, on boxes and between
    // them.
    juce::Component *content = pc->getPatcherContentComponent();
    const auto vp = pc->getViewport()->getViewPosition();
    double left = 0, top = 0;
    pc->componentPositionToCanvas(content, vp.x, vp.y, &left, &top);
    const int span = static_cast<int>(1500 / zoom);
    for (int i = 0; i < moves; i++) {
        const double cx = left + ((i * 37) % span);
        const double cy = top + ((i * 53) % span);
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        points.push_back({wx, wy});
    }
    t_object *view = v;
    long hits = 0, news = 0, total = 0;
    for (auto _ : state) {
        times.clear();
        const long before = g_news.load();
        for (const auto &pt : points) {
            const auto t0 = std::chrono::steady_clock::now();
            BoxComponent *bc = box_at(pc, pt);
            if (bc) {
                double x = 0, y = 0;
                pc->worldToCanvas(pt.x, pt.y, &x, &y);
                t_atom_long result = 0, index = 0;
                hits += jbox_hittest(bc->getBox(), view, t_pt{x, y}, &result, &index) != 0;
            }
            times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
        }
        news += g_news.load() - before;
        total += moves;
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    state.counters["mean_ns"] = times.empty() ? 0 : sum / static_cast<double>(times.size());
    state.counters["p99_ns"] = times.empty() ? 0 : times[times.size() * 99 / 100];
    state.counters["allocs_per_move"] = total ? static_cast<double>(news) / static_cast<double>(total) : 0;
    state.counters["hit_fraction"] = total ? static_cast<double>(hits) / static_cast<double>(total) : 0;
    object_free(v);
    for (int i = 0; i < 3; i++) zam_tick();
}
BENCHMARK(BM_HitTest)->ArgsProduct({{500, 2000, 5000}, {1, 4}})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
