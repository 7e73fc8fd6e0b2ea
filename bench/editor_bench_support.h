// What the editor benchmarks share: the kernel and the toolkit's message
// manager started once, a grid patcher of "+ 1" boxes read from text, and a
// patcher view made with the window class that makes no desktop window.
#pragma once

#include "zam/zam.h"
#include "zam/zam_loader_patcher.h"

#include <juce_events/juce_events.h>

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

} // namespace editor_bench
