// Native text: laying out and drawing 1,000 curtailed box labels, and
// wrapping a 2,000-character paragraph into a column, each through the
// native arrangement and, as the reference, through JUCE's own glyph
// arrangement doing the same work; the ratio of each pair is what the
// native rules and their per-line measuring cost.
#include <benchmark/benchmark.h>

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/nativetext_internal.h"

#include <cmath>
#include <cstdio>

namespace {

// Times two text jobs, each once with zam_nativetext's arrangement and once with JUCE's, on the
// same input. The labels come from a generator with a fixed seed and are drawn into an offscreen
// image; the paragraph is only laid out, not drawn. Both sides of a pair use the same font,
// positions and widths, so a change to one side must be made on the other too. The native runs
// switch native rendering on before their loop and off after it.
constexpr int kW = 2000, kH = 1500, kLabels = 1000;

struct Label {
    float x, y, w;
    char text[24];
};

const std::vector<Label> &labels() {
    static std::vector<Label> out = [] {
        std::vector<Label> v;
        unsigned seed = 4321;
        // Gives a whole number from 0 to n - 1. The unsigned product wraps, and the shift drops
        // the low bits, which repeat after short periods in this kind of generator.
        auto rnd = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return (float)((seed >> 8) % (unsigned)n);
        };
        for (int i = 0; i < kLabels; i++) {
            // The draws inside braces run left to right, so x, y and w get the same values on
            // every run. x is at most 1879 and w at most 99, so a label's width ends by 1978,
            // inside the 2000 of the image.
            Label l{rnd(kW - 120), 14 + rnd(kH - 30), 40 + rnd(60), {}};
            snprintf(l.text, sizeof l.text, "counter %d 0 %d", i, i * 7);
            v.push_back(l);
        }
        return v;
    }();
    return out;
}

// Adds whole phrases of 45 characters until the length reaches 2000, which takes 45 of them: 2025
// characters.
juce::String paragraph() {
    juce::String s;
    while (s.length() < 2000) s << "the quick brown fox jumps over the lazy dog, ";
    return s;
}

juce::Font bench_font() { return juce::Font("DejaVu Sans", 12.0f, juce::Font::plain); }

void BM_native_labels(benchmark::State &state) {
    zam_nativetext::setNativeTextRendering(true);
    juce::Image img(juce::Image::ARGB, kW, kH, true);
    juce::Graphics g(img);
    g.setColour(juce::Colours::black);
    const juce::Font font = bench_font();
    for (auto _ : state) {
        for (const Label &l : labels()) {
            // Made anew for each label; one kept across labels would draw the earlier glyphs
            // again.
            zam_nativetext::NativeGlyphArrangement a;
            a.addCurtailedLineOfText(font, l.text, l.x, l.y, l.w, true);
            a.draw(g);
        }
    }
    zam_nativetext::setNativeTextRendering(false);
    state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_native_labels)->Unit(benchmark::kMillisecond);

void BM_juce_labels_reference(benchmark::State &state) {
    juce::Image img(juce::Image::ARGB, kW, kH, true);
    juce::Graphics g(img);
    g.setColour(juce::Colours::black);
    const juce::Font font = bench_font();
    for (auto _ : state) {
        for (const Label &l : labels()) {
            juce::GlyphArrangement a;
            a.addCurtailedLineOfText(font, l.text, l.x, l.y, l.w, true);
            a.draw(g);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_juce_labels_reference)->Unit(benchmark::kMillisecond);

void BM_native_wrap_paragraph(benchmark::State &state) {
    zam_nativetext::setNativeTextRendering(true);
    const juce::Font font = bench_font();
    const juce::String text = paragraph();
    int lines = 0;
    for (auto _ : state) {
        zam_nativetext::NativeGlyphArrangement a;
        a.addJustifiedText(font, text, 0, 12, 240, juce::Justification::left);
        lines = a.getNumLines();
        benchmark::DoNotOptimize(lines);
    }
    zam_nativetext::setNativeTextRendering(false);
    state.counters["lines"] = lines;
}
BENCHMARK(BM_native_wrap_paragraph)->Unit(benchmark::kMicrosecond);

void BM_juce_wrap_paragraph_reference(benchmark::State &state) {
    const juce::Font font = bench_font();
    const juce::String text = paragraph();
    for (auto _ : state) {
        juce::GlyphArrangement a;
        a.addJustifiedText(font, text, 0, 12, 240, juce::Justification::left);
        benchmark::DoNotOptimize(a.getNumGlyphs());
    }
}
BENCHMARK(BM_juce_wrap_paragraph_reference)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
