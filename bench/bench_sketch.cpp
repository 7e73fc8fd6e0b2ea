// The offscreen drawing service on Mesa's software renderer: rebuilding a
// 2,048-square sketch with full-scene antialiasing (a 4,096-square image)
// into its two-dimensional defaults, a 10,000-vertex shape drawn and
// finished, reading pixels back (one pixel through OpenGL, and the whole
// image into memory), a 2,048-square blended pixel copy, and resampling
// 2,048 square to 512 with each of the seven filters.  The resampler runs
// beside the toolkit's high-quality rescaling of the same image, and the
// blended copy beside the toolkit drawing the same image with the same
// opacity; their ratios are the counters "vs_juce".
#include <benchmark/benchmark.h>

#include "zam/zam.h"
#include "jpatcherlib/graphics/sketch/sketch_internal.h"

#include <juce_graphics/juce_graphics.h>

// Must come before GL/gl.h: the header declares prototypes for extension functions only if this is
// already defined when it is read.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <chrono>
#include <cmath>

namespace {

// Held as a function-local static, so zam_startup runs once, on the first pass through the
// declaration. Nothing here pairs it with a shutdown.
struct Kernel {
    Kernel() { zam_startup(); }
};

// Returns a new sketch w by h, the size passed as two integer atoms. The static starts the kernel
// before the first gensym. The caller owns the object and ends with object_free.
t_object *new_sketch(long w, long h) {
    static Kernel k;
    t_atom a[2];
    atom_setlong(a, w);
    atom_setlong(a + 1, h);
    return static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("sketch"), 2, a));
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_sketch_rebuild_2048_fsaa(benchmark::State &state) {
    t_object *s = new_sketch(2048, 2048);
    t_atom mode;
    atom_setlong(&mode, 0);
    for (auto _ : state) {
        object_attr_setvalueof(s, gensym("defaultmode"), 1, &mode); // a rebuild into default2d
        // Asking for the offscreen is part of the timed work, so an iteration covers the rebuild
        // together with fetching its image.
        benchmark::DoNotOptimize(object_method(s, gensym("getoffscreen")));
    }
    // Read from the image itself rather than from the requested 2048, so the report shows the size
    // really rendered. It has to happen before object_free.
    state.counters["image_side"] = (double)sketch_native_image_getwidth(reinterpret_cast<t_sketch *>(s)->offscreen);
    object_free(s);
}
BENCHMARK(BM_sketch_rebuild_2048_fsaa)->Unit(benchmark::kMillisecond);

void BM_sketch_shape_10000_vertices(benchmark::State &state) {
    t_object *s = new_sketch(512, 512);
    // Called once untimed so that any first-use cost stays out of the loop. The gl calls act on
    // the current context, so setcontext precedes them.
    object_method_typed(s, gensym("setcontext"), 0, nullptr, nullptr);
    for (auto _ : state) {
        object_method_typed(s, gensym("setcontext"), 0, nullptr, nullptr);
        glColor4f(0.2f, 0.4f, 0.8f, 0.5f);
        glBegin(GL_TRIANGLE_STRIP);
        // Even vertices lie at radius 0.2 and odd ones at 0.8, so the strip weaves a ring. At 0.01
        // radian a step, 10,000 vertices cover 100 radians, nearly 16 turns, and the 9,998
        // triangles overlap heavily.
        for (int i = 0; i < 10000; i++) {
            double a = i * 0.01;
            glVertex2d(std::cos(a) * (0.2 + (i & 1) * 0.6), std::sin(a) * (0.2 + (i & 1) * 0.6));
        }
        glEnd();
        // Waits until the drawing is complete; without it the loop could time little more than the
        // queuing of commands.
        glFinish();
    }
    object_free(s);
}
BENCHMARK(BM_sketch_shape_10000_vertices)->Unit(benchmark::kMillisecond);

void BM_sketch_readpixel_latency(benchmark::State &state) {
    t_object *s = new_sketch(512, 512);
    object_method_typed(s, gensym("setcontext"), 0, nullptr, nullptr);
    unsigned char px[4];
    for (auto _ : state) {
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The read must return the result of the clear just issued, so it forces that work to
        // finish. One BGRA pixel of unsigned bytes fills px exactly.
        glReadPixels(10, 10, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, px);
        benchmark::DoNotOptimize(px[0]);
    }
    object_free(s);
}
BENCHMARK(BM_sketch_readpixel_latency)->Unit(benchmark::kMicrosecond);

void BM_sketch_getoffscreen_after_draw(benchmark::State &state) {
    const long side = state.range(0);
    t_object *s = new_sketch(side, side);
    for (auto _ : state) {
        object_method_typed(s, gensym("setcontext"), 0, nullptr, nullptr);
        // Draws anew in each iteration, so every getoffscreen follows a change to the picture.
        glClear(GL_COLOR_BUFFER_BIT);
        benchmark::DoNotOptimize(object_method(s, gensym("getoffscreen")));
    }
    object_free(s);
}
// From 256 to 1024 the pixel count grows 16 times, which separates the cost per pixel from the
// fixed cost.
BENCHMARK(BM_sketch_getoffscreen_after_draw)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void fill_gradient(t_sketch_native_image *im) {
    const long w = sketch_native_image_getwidth(im), h = sketch_native_image_getheight(im);
    // Multiplying before dividing keeps the ramp in integers: with w = 2048, x = 1024 gives 127
    // and x = 2047 gives 254, where x / w would always be 0. The last channel runs from 128 to
    // 255.
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++)
            sketch_native_image_setpixelchar(im, x, y, (unsigned char)(x * 255 / w), (unsigned char)(y * 255 / h),
                                             (unsigned char)((x ^ y) & 255), (unsigned char)(128 + (x & 127)));
}

void BM_copypixels_2048_blend(benchmark::State &state) {
    t_sketch_native_image *src = sketch_native_image_new(2048, 2048), *dst = sketch_native_image_new(2048, 2048);
    fill_gradient(src);
    // Cleared once only, so each timed copy blends over the result of the one before.
    sketch_native_image_clearchar(dst, 255, 255, 255, 255);
    // The toolkit's reference: the same image drawn over another with the
    // same opacity.
    juce::Image jsrc(juce::Image::ARGB, 2048, 2048, true), jdst(juce::Image::ARGB, 2048, 2048, true);
    // An alpha below 1 keeps the source from being opaque, so the toolkit has to blend.
    jsrc.clear(jsrc.getBounds(), juce::Colours::red.withAlpha(0.7f));
    juce::Graphics g(jdst);
    auto t0 = std::chrono::steady_clock::now();
    const int ref_runs = 5;
    for (int i = 0; i < ref_runs; i++) {
        g.setOpacity(0.5f);
        g.drawImageAt(jsrc, 0, 0);
    }
    const double ref = seconds_since(t0) / ref_runs;
    double ours = 0;
    long runs = 0;
    for (auto _ : state) {
        t0 = std::chrono::steady_clock::now();
        // The final 0.5 matches the setOpacity of the reference; change both together or the ratio
        // loses its meaning.
        sketch_native_image_copypixels(dst, src, SKETCH_COPY_BLEND, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f);
        ours += seconds_since(t0);
        runs++;
    }
    // Mean time over the reference's mean: 40 ms in 10 runs against 2 ms gives 2, and below 1 is
    // faster than JUCE. No runs or a zero reference gives 0.
    state.counters["vs_juce"] = runs && ref > 0 ? (ours / (double)runs) / ref : 0;
    state.SetBytesProcessed(state.iterations() * 2048 * 2048 * 4);
    sketch_native_image_free(src);
    sketch_native_image_free(dst);
}
BENCHMARK(BM_copypixels_2048_blend)->Unit(benchmark::kMillisecond);

// Runs parallel to kFilterNames: one index picks both the filter and its label, so the orders must
// agree.
const t_bitwrap_filter kFilters[7] = {bitwrap_lanczos3_filter, bitwrap_mitchell_filter, bitwrap_bspline_filter,
                                      bitwrap_bell_filter,     bitwrap_triangle_filter, bitwrap_box_filter,
                                      bitwrap_filter_filter};
const char *const kFilterNames[7] = {"lanczos3", "mitchell", "bspline", "bell", "triangle", "box", "filter"};

double juce_rescale_reference() {
    // Measured on the first call and then kept, so all the filters are compared with one and the
    // same figure.
    static double ref = [] {
        juce::Image big(juce::Image::ARGB, 2048, 2048, true);
        juce::Graphics g(big);
        g.setGradientFill(juce::ColourGradient(juce::Colours::red, 0, 0, juce::Colours::blue, 2048, 2048, false));
        g.fillAll();
        auto t0 = std::chrono::steady_clock::now();
        // rescaled returns a new image each time, so the reference includes making the
        // destination, while the resampler below writes into one made beforehand.
        for (int i = 0; i < 3; i++) benchmark::DoNotOptimize(big.rescaled(512, 512, juce::Graphics::highResamplingQuality));
        return seconds_since(t0) / 3;
    }();
    return ref;
}

void BM_resample_2048_to_512(benchmark::State &state) {
    // Separate from the static in new_sketch, so the kernel is started even when this benchmark is
    // selected alone.
    static Kernel k;
    const int which = (int)state.range(0);
    state.SetLabel(kFilterNames[which]);
    t_sketch_native_image *big = sketch_native_image_new(2048, 2048), *small = sketch_native_image_new(512, 512);
    fill_gradient(big);
    t_bitwrap from, to;
    // Wrapping is done once before the loop, leaving only bitwrap_interp under the clock.
    bitwrap_wrap_gworld(&from, big, nullptr);
    bitwrap_wrap_gworld(&to, small, nullptr);
    const double ref = juce_rescale_reference();
    double ours = 0;
    long runs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // Any nonzero result marks the run as failed instead of reporting its time.
        if (bitwrap_interp(&from, &to, kFilters[which], 0) != 0) state.SkipWithError("refused");
        ours += seconds_since(t0);
        runs++;
    }
    state.counters["vs_juce"] = runs && ref > 0 ? (ours / (double)runs) / ref : 0;
    sketch_native_image_free(big);
    sketch_native_image_free(small);
}
// The range is inclusive and must stay within the seven entries of kFilters.
BENCHMARK(BM_resample_2048_to_512)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
