// What the editor benchmarks share: the kernel and the toolkit's message
// manager started once, a grid patcher of "+ 1" boxes read from text, and a
// patcher view made with the window class that makes no desktop window.
#pragma once

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_loader_patcher.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>

#include <map>
#include <string>

namespace editor_bench {

// The grid: 50 boxes of 60 × 22 to a row, 90 apart, rows 40 apart, from 20, 20.
constexpr int kCols = 50;
constexpr double kDX = 90, kDY = 40, kW = 60, kH = 22;

inline void setup() {
    static bool done = [] {
        zam_startup();
        juce::MessageManager::getInstance();
        return true;
    }();
    (void)done;
}

// How the boxes are joined: a chain (each box's outlet to the next box's
// left inlet), or two cords per box (to the next box's left inlet and to
// the one after's right inlet, wrapping round, never a box to itself).
enum class Cords { Chain, TwoPerBox };

inline t_object *load_grid(int n, Cords cords) {
    std::string s = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 800.0, 600.0 ], \"locked\" : 0, "
                    "\"boxes\" : [ ";
    for (int i = 0; i < n; i++)
        s += std::string(i ? ", " : "") + "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-" +
             std::to_string(i + 1) + "\", \"text\" : \"+ 1\", \"patching_rect\" : [ " +
             std::to_string(20 + (i % kCols) * kDX) + ", " + std::to_string(20 + (i / kCols) * kDY) + ", " +
             std::to_string(kW) + ", " + std::to_string(kH) + " ] } }";
    s += " ], \"lines\" : [ ";
    bool first = true;
    auto cord = [&](int from, int to, int inlet) {
        s += std::string(first ? "" : ", ") + "{ \"patchline\" : { \"source\" : [ \"obj-" + std::to_string(from) +
             "\", 0 ], \"destination\" : [ \"obj-" + std::to_string(to) + "\", " + std::to_string(inlet) + " ] } }";
        first = false;
    };
    for (int i = 1; i <= n; i++) {
        if (cords == Cords::Chain) {
            if (i < n) cord(i, i + 1, 0);
            continue;
        }
        for (int k = 1; k <= 2; k++) {
            const int to = (i + k - 1) % n + 1;
            if (to != i) cord(i, to, k - 1);
        }
    }
    s += " ] } }";
    return static_cast<t_object *>(lowload_jpatcher_frombuffer(s.c_str(), static_cast<t_atom_long>(s.size())));
}

// Loaded once per size and kind for every run of a benchmark (kept to the end).
inline t_object *loaded_grid(int n, Cords cords) {
    static std::map<std::pair<int, int>, t_object *> cache;
    t_object *&p = cache[{n, static_cast<int>(cords)}];
    if (!p) p = load_grid(n, cords);
    return p;
}

inline t_object *make_view(t_object *p) {
    t_atom av[2];
    atom_setobj(av, p);
    atom_setsym(av + 1, gensym("bench_no_window"));
    return static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
}

inline void settle() {
    for (int i = 0; i < 3; i++) zam_tick();
}

// The grid's boxes (rounded fill, border, ports, text) drawn straight with
// JUCE into an image of the size, at the zoom: ms per frame.
inline double juce_reference_ms(int n, double zoom, juce::Rectangle<int> size) {
    juce::Image img(juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
    const juce::Font font(12.0f * static_cast<float>(zoom));
    const int reps = 3;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; r++) {
        juce::Graphics g(img);
        g.fillAll(juce::Colours::white);
        g.setFont(font);
        for (int i = 0; i < n; i++) {
            const float x = static_cast<float>((20 + (i % kCols) * kDX) * zoom);
            const float y = static_cast<float>((20 + (i / kCols) * kDY) * zoom);
            const float w = static_cast<float>(kW * zoom), h = static_cast<float>(kH * zoom);
            const float t = static_cast<float>(3 * zoom);
            g.setColour(juce::Colour(0xff333333));
            g.fillRoundedRectangle(x + t / 2, y + t / 2, w - t, h - t, 5 * static_cast<float>(zoom));
            g.setColour(juce::Colour(0xffccd6b5));
            g.drawRoundedRectangle(x + t / 2, y + t / 2, w - t, h - t, 5 * static_cast<float>(zoom), t);
            g.setColour(juce::Colour(0xff737373));
            g.fillRect(x, y, 7 * static_cast<float>(zoom), 3 * static_cast<float>(zoom));
            g.fillRect(x + w - 7 * static_cast<float>(zoom), y, 7 * static_cast<float>(zoom), 3 * static_cast<float>(zoom));
            g.fillRect(x, y + h - 3 * static_cast<float>(zoom), 7 * static_cast<float>(zoom), 3 * static_cast<float>(zoom));
            g.setColour(juce::Colours::white);
            g.drawText("+ 1", juce::Rectangle<float>(x + 4, y, w - 8, h), juce::Justification::centredLeft, false);
        }
    }
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / reps;
}

// The canvas area of a grid of n boxes in the world component at the zoom.
inline juce::Rectangle<int> canvas_area(zam_editor::PatcherComponent *pc, int n) {
    const int rows = (n + kCols - 1) / kCols;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    pc->canvasToWorld(0, 0, &x0, &y0);
    pc->canvasToWorld(40 + kCols * kDX, 40 + rows * kDY, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Paints the world's box layers over the area into the image.
inline void paint_world(zam_editor::PatcherComponent *pc, juce::Image &img, juce::Rectangle<int> area) {
    juce::Graphics g(img);
    g.fillAll(juce::Colours::white);
    g.setOrigin(-area.getX(), -area.getY());
    for (zam_editor::PatcherLayerComponent *layer : {pc->getBackgroundLayer(), pc->getCordsLayer(), pc->getForegroundLayer()}) {
        juce::Graphics::ScopedSaveState s(g);
        g.setOrigin(layer->getPosition());
        layer->paintEntireComponent(g, false);
    }
}

} // namespace editor_bench
