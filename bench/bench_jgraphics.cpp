// The drawing interface: a patcher-sized frame (1,000 boxes with labels and
// 2,000 bezier cords in a 2,000 x 1,500 image), the cost of a context per
// paint, laying out and drawing box labels, and scaling a 2,048 square
// image down to 512.  Each has the same work done straight through JUCE as
// the reference, so the ratio shows what the interface adds.
#include <benchmark/benchmark.h>

#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <cstdio>

namespace {

// Draws one fixed Scene through the jgraphics calls and again through juce::Graphics, each side
// timed as its own benchmark. The frame and label pairs take their boxes and cords from scene(),
// so both sides get the same geometry. Surfaces, fonts and text layouts are made before the timed
// loops and freed after them, so whatever is created inside a loop is part of the measured cost.
constexpr int kW = 2000, kH = 1500, kBoxes = 1000, kCords = 2000;

struct Scene {
    struct Box {
        float x, y, w, h;
        char label[24];
    };
    struct Cord {
        float x1, y1, x2, y2;
    };
    std::vector<Box> boxes;
    std::vector<Cord> cords;
    Scene() {
        // The fixed seed gives the same scene in each run, which keeps timings comparable between
        // runs.
        unsigned seed = 12345;
        auto rnd = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            // The unsigned arithmetic wraps without undefined behaviour. The shift drops the low
            // bits, which repeat quickly in this kind of generator. The result is a whole number
            // from 0 to n - 1.
            return (float)((seed >> 8) % (unsigned)n);
        };
        for (int i = 0; i < kBoxes; i++) {
            // Braces evaluate left to right, so the order of the random draws is fixed. Boxes stay
            // inside the image: x is at most 1879 and the width at most 119, so the right edge
            // reaches 1998 of 2000.
            Box b{rnd(kW - 120), rnd(kH - 30), 60 + rnd(60), 22, {}};
            snprintf(b.label, sizeof b.label, "metro %d", i);
            boxes.push_back(b);
        }
        for (int i = 0; i < kCords; i++) cords.push_back(Cord{rnd(kW), rnd(kH), rnd(kW), rnd(kH)});
    }
};

const Scene &scene() {
    static Scene s;
    return s;
}

// The caller owns the context, font and layout. The one layout is refilled for each box, so each
// label must be drawn before the next is set.
void paint_frame(t_jgraphics *g, t_jfont *font, t_jtextlayout *layout) {
    const Scene &sc = scene();
    jgraphics_set_source_rgb(g, 0.9, 0.9, 0.9);
    jgraphics_paint(g);
    jgraphics_set_line_width(g, 1.5);
    jgraphics_set_source_rgba(g, 0.2, 0.2, 0.2, 1);
    for (auto &c : sc.cords) {
        // Both control points sit at the middle height, straight above or below their own end, so
        // a cord leaves and arrives vertically. From (100, 100) to (300, 500) they are (100, 300)
        // and (300, 300).
        double my = (c.y1 + c.y2) / 2;
        jgraphics_move_to(g, c.x1, c.y1);
        jgraphics_curve_to(g, c.x1, my, c.x2, my, c.x2, c.y2);
        jgraphics_stroke(g);
    }
    t_jrgba text{0, 0, 0, 1};
    jtextlayout_settextcolor(layout, &text);
    for (auto &b : sc.boxes) {
        jgraphics_set_source_rgb(g, 1, 1, 1);
        jgraphics_rectangle_fill_fast(g, b.x, b.y, b.w, b.h);
        jgraphics_set_source_rgb(g, 0.3, 0.3, 0.3);
        jgraphics_rectangle_draw_fast(g, b.x, b.y, b.w, b.h, 1);
        // The text area is inset by 4 at each side and 2 at top and bottom, so a box of 100 by 22
        // leaves 92 by 18 for its label.
        jtextlayout_set(layout, b.label, font, b.x + 4, b.y + 2, b.w - 8, b.h - 4, JGRAPHICS_TEXT_JUSTIFICATION_LEFT,
                        JGRAPHICS_TEXTLAYOUT_NOWRAP | JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
        jtextlayout_draw(layout, g);
    }
}

// The context is made and destroyed inside the loop, as for a real paint, while the surface is
// kept. Each frame first paints the whole background, which covers the one before.
void BM_jgraphics_frame(benchmark::State &state) {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, kW, kH);
    t_jfont *font = jfont_create("DejaVu Sans", 0, 0, 12);
    t_jtextlayout *layout = jtextlayout_create();
    for (auto _ : state) {
        t_jgraphics *g = jgraphics_create(s);
        paint_frame(g, font, layout);
        jgraphics_destroy(g);
    }
    static bool written = false;
    // The library may call this function several times while it settles on an iteration count; the
    // static flag limits the image to one write, after the timed loop.
    if (!written && getenv("ZAM_BENCH_PNG")) {
        jgraphics_image_surface_writepng(s, getenv("ZAM_BENCH_PNG"), 0, 72);
        written = true;
    }
    jtextlayout_destroy(layout);
    jfont_destroy(font);
    jgraphics_surface_destroy(s);
}
BENCHMARK(BM_jgraphics_frame)->Unit(benchmark::kMillisecond);

// Uses the same colours, line width and order of drawing as paint_frame, but one juce::Graphics
// serves all iterations.
void BM_juce_frame_reference(benchmark::State &state) {
    juce::Image img(juce::Image::ARGB, kW, kH, true);
    juce::Font font("DejaVu Sans", 12.0f, juce::Font::plain);
    const Scene &sc = scene();
    juce::Graphics g(img);
    for (auto _ : state) {
        g.fillAll(juce::Colour::fromFloatRGBA(0.9f, 0.9f, 0.9f, 1));
        g.setColour(juce::Colour::fromFloatRGBA(0.2f, 0.2f, 0.2f, 1));
        juce::PathStrokeType stroke(1.5f);
        for (auto &c : sc.cords) {
            float my = (c.y1 + c.y2) / 2;
            juce::Path p;
            p.startNewSubPath(c.x1, c.y1);
            p.cubicTo(c.x1, my, c.x2, my, c.x2, c.y2);
            g.strokePath(p, stroke);
        }
        for (auto &b : sc.boxes) {
            g.setColour(juce::Colours::white);
            // Scene coordinates are already whole numbers, so rounding only converts the type and
            // moves no edge.
            g.fillRect(juce::roundToInt(b.x), juce::roundToInt(b.y), juce::roundToInt(b.w), juce::roundToInt(b.h));
            g.setColour(juce::Colour::fromFloatRGBA(0.3f, 0.3f, 0.3f, 1));
            g.drawRect(juce::roundToInt(b.x), juce::roundToInt(b.y), juce::roundToInt(b.w), juce::roundToInt(b.h), 1);
            juce::GlyphArrangement ga;
            // JUCE wants the baseline here, not the top of the text, hence the added ascent. The
            // final true asks for an ellipsis, matching the flag in paint_frame.
            ga.addCurtailedLineOfText(font, b.label, b.x + 4, std::round(b.y + 2 + font.getAscent()), b.w - 8, true);
            g.setColour(juce::Colours::black);
            ga.draw(g);
        }
    }
}
BENCHMARK(BM_juce_frame_reference)->Unit(benchmark::kMillisecond);

// Wraps an existing juce::Graphics and draws nothing, so the time is that of creating and
// destroying the context alone.
void BM_jgraphics_context_over_graphics(benchmark::State &state) {
    juce::Image img(juce::Image::ARGB, 64, 64, true);
    juce::Graphics jg(img);
    auto screen = juce::AffineTransform::translation(4, 4);
    for (auto _ : state) {
        t_jgraphics *g = jgraphics_create_internal(jg, screen, 64, 64);
        benchmark::DoNotOptimize(g);
        jgraphics_destroy(g);
    }
}
BENCHMARK(BM_jgraphics_context_over_graphics);

void BM_jgraphics_context_over_surface(benchmark::State &state) {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 64, 64);
    for (auto _ : state) {
        t_jgraphics *g = jgraphics_create(s);
        benchmark::DoNotOptimize(g);
        jgraphics_destroy(g);
    }
    jgraphics_surface_destroy(s);
}
BENCHMARK(BM_jgraphics_context_over_surface);

// The bare cost of constructing a juce::Graphics on an image of the same size, to set against the
// two context benchmarks above.
void BM_juce_graphics_reference(benchmark::State &state) {
    juce::Image img(juce::Image::ARGB, 64, 64, true);
    for (auto _ : state) {
        juce::Graphics g(img);
        benchmark::DoNotOptimize(&g);
    }
}
BENCHMARK(BM_juce_graphics_reference);

// Unlike the frame benchmark, the context is made once outside the loop, so only layout and text
// drawing are timed.
void BM_jgraphics_labels(benchmark::State &state) {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, kW, kH);
    t_jgraphics *g = jgraphics_create(s);
    t_jfont *font = jfont_create("DejaVu Sans", 0, 0, 12);
    t_jtextlayout *layout = jtextlayout_create();
    const Scene &sc = scene();
    for (auto _ : state) {
        for (auto &b : sc.boxes) {
            jtextlayout_set(layout, b.label, font, b.x + 4, b.y + 2, b.w - 8, b.h - 4,
                            JGRAPHICS_TEXT_JUSTIFICATION_LEFT, JGRAPHICS_TEXTLAYOUT_NOWRAP);
            jtextlayout_draw(layout, g);
        }
    }
    // Counts labels, not passes: 10 iterations report 10,000 items.
    state.SetItemsProcessed(state.iterations() * kBoxes);
    jtextlayout_destroy(layout);
    jfont_destroy(font);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
}
BENCHMARK(BM_jgraphics_labels)->Unit(benchmark::kMillisecond);

void BM_juce_labels_reference(benchmark::State &state) {
    juce::Image img(juce::Image::ARGB, kW, kH, true);
    juce::Graphics g(img);
    juce::Font font("DejaVu Sans", 12.0f, juce::Font::plain);
    const Scene &sc = scene();
    for (auto _ : state) {
        for (auto &b : sc.boxes) {
            juce::GlyphArrangement ga;
            // The final false turns the ellipsis off, because the jgraphics label benchmark does
            // not ask for one either.
            ga.addCurtailedLineOfText(font, b.label, b.x + 4, std::round(b.y + 2 + font.getAscent()), b.w - 8, false);
            g.setColour(juce::Colours::black);
            ga.draw(g);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_juce_labels_reference)->Unit(benchmark::kMillisecond);

void BM_jgraphics_scale_image(benchmark::State &state) {
    t_jsurface *big = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 2048, 2048);
    {
        t_jgraphics *g = jgraphics_create(big);
        // The gradient runs from corner to corner, from opaque red at offset 0 to opaque blue at
        // offset 1.
        t_jpattern *p = jgraphics_pattern_create_linear(0, 0, 2048, 2048);
        jgraphics_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
        jgraphics_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
        jgraphics_set_source(g, p);
        jgraphics_paint(g);
        jgraphics_pattern_destroy(p);
        jgraphics_destroy(g);
    }
    t_jsurface *small = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 512, 512);
    t_jgraphics *g = jgraphics_create(small);
    // The source rectangle comes before the destination. Each side shrinks by 4, so one drawn
    // pixel stands for 16 source pixels.
    for (auto _ : state) jgraphics_image_surface_draw(g, big, t_rect{0, 0, 2048, 2048}, t_rect{0, 0, 512, 512});
    jgraphics_destroy(g);
    jgraphics_surface_destroy(small);
    jgraphics_surface_destroy(big);
}
BENCHMARK(BM_jgraphics_scale_image)->Unit(benchmark::kMillisecond);

void BM_juce_scale_image_reference(benchmark::State &state) {
    juce::Image big(juce::Image::ARGB, 2048, 2048, true);
    big.clear(big.getBounds(), juce::Colours::red);
    juce::Image small(juce::Image::ARGB, 512, 512, true);
    juce::Graphics g(small);
    // JUCE takes the destination first and the source second, the reverse of the call above. The
    // final false draws the image's own colours instead of using its alpha as a mask for the
    // current brush.
    for (auto _ : state) g.drawImage(big, 0, 0, 512, 512, 0, 0, 2048, 2048, false);
}
BENCHMARK(BM_juce_scale_image_reference)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
