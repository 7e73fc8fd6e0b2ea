// Encapsulating 500 boxes with 300 cords crossing the selection's border
// (150 entering from 20 outside sources, 150 leaving to 20 outside
// destinations) and 499 cords among them, in an editor without a window:
// the whole command (ports gathered and merged, inlet and outlet boxes,
// the copy into the new subpatcher, the rewiring and the removal), one
// undo step.  Undo, which brings the patcher back for the next round, is
// timed apart.
#include <benchmark/benchmark.h>

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jundo.h"
#include "zam/zam_loader_patcher.h"

#include <string>
#include <vector>

namespace {

// Built once, by the function-local static in up(). Each benchmark calls up() before it makes an
// Editor, since the symbols, patcher and view made there need the kernel started.
struct Kernel {
    Kernel() {
        zam_startup();
        juce::MessageManager::getInstance();
    }
};
void up() { static Kernel kernel; }

const int kInside = 500, kOutside = 20, kEntering = 150, kLeaving = 150;

// The id and text go into the JSON unescaped, so neither may hold a quote or a backslash.
std::string box(const std::string &id, const char *text, double x, double y) {
    return "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"" + id + "\", \"text\" : \"" + text +
           "\", \"patching_rect\" : [ " + std::to_string(x) + ", " + std::to_string(y) + ", 50.0, 22.0 ] } }";
}
std::string cord(const std::string &a, int outlet, const std::string &b, int inlet) {
    return "{ \"patchline\" : { \"source\" : [ \"" + a + "\", " + std::to_string(outlet) + " ], \"destination\" : [ \"" +
           b + "\", " + std::to_string(inlet) + " ] } }";
}

std::string patcher_text() {
    std::vector<std::string> boxes, lines;
    // 25 columns by 20 rows: in0 sits at (100, 100) and in499 at (1780, 860), between the row of
    // sources at y 20 and the row of destinations at y 1000.
    for (int i = 0; i < kInside; i++)
        boxes.push_back(box("in" + std::to_string(i), "+ 1", 100 + (i % 25) * 70, 100 + (i / 25) * 40));
    for (int i = 0; i < kOutside; i++) {
        boxes.push_back(box("src" + std::to_string(i), "+ 0", 100 + i * 80, 20));
        boxes.push_back(box("dst" + std::to_string(i), "- 0", 100 + i * 80, 1000));
    }
    // The chain uses the right inlets (1), while the entering cords below use the left ones (0),
    // so no two cords end at the same inlet of an inside box.
    for (int i = 0; i + 1 < kInside; i++) lines.push_back(cord("in" + std::to_string(i), 0, "in" + std::to_string(i + 1), 1));
    // k * 3 reaches only 447, so the modulo never wraps and the cords enter 150 different boxes
    // (in0, in3 ... in447). 150 cords over 20 sources give src0 to src9 eight each and the others
    // seven, so there are shared sources to merge.
    for (int k = 0; k < kEntering; k++)
        lines.push_back(cord("src" + std::to_string(k % kOutside), 0, "in" + std::to_string((k * 3) % kInside), 0));
    // The offset of 1 picks in1, in4 ... in448, so no inside box has both an entering and a
    // leaving cord.
    for (int k = 0; k < kLeaving; k++)
        lines.push_back(cord("in" + std::to_string((k * 3 + 1) % kInside), 0, "dst" + std::to_string(k % kOutside), 0));
    std::string s = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 2000.0, 1200.0 ], \"locked\" : 0, "
                    "\"boxes\" : [ ";
    for (size_t i = 0; i < boxes.size(); i++) s += (i ? ", " : "") + boxes[i];
    s += " ], \"lines\" : [ ";
    for (size_t i = 0; i < lines.size(); i++) s += (i ? ", " : "") + lines[i];
    return s + " ] } }";
}

// Counts the commands on the undo stack of the history's current context; a missing history or
// stack counts as 0.
t_atom_long undo_steps(t_object *ctl) {
    t_jundo *h = jpatchercontroller_gethistory(ctl);
    t_jundo_commandgroup *g = h ? jundo_getundostack(h, jundo_getcurrentcontext(h)) : nullptr;
    return g ? jundo_commandgroup_numcommands(g) : 0;
}

struct Editor {
    t_object *p = nullptr, *v = nullptr, *ctl = nullptr;
    zam_editor::PatcherComponent *pc = nullptr;
    std::vector<t_atom> selection;
    Editor() {
        const std::string text = patcher_text();
        p = static_cast<t_object *>(lowload_jpatcher_frombuffer(text.c_str(), static_cast<t_atom_long>(text.size())));
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, gensym("bench_nowindow")); // no such window class: no window
        v = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
        pc = zam_editor::view_of(v)->component;
        ctl = static_cast<t_object *>(object_attr_getobj(p, gensym("controller")));
    }
    // The view goes first because it was made on the patcher, which must outlive it.
    ~Editor() {
        object_free(v);
        object_free(p);
    }
    // Finds the boxes by id on every call, so no pointer from before an encapsulate and its undo
    // is used again. This relies on the undo bringing back the same ids.
    void selectInside() {
        selection.clear();
        for (int i = 0; i < kInside; i++) {
            t_atom a;
            atom_setobj(&a, jpatcher_getboxfromid(p, gensym(("in" + std::to_string(i)).c_str())));
            selection.push_back(a);
        }
        pc->setSelectedBoxes(static_cast<t_atom_long>(selection.size()), selection.data());
    }
};

void BM_Encapsulate(benchmark::State &state) {
    up();
    Editor e;
    t_atom_long steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        e.selectInside();
        const t_atom_long before = undo_steps(e.ctl);
        state.ResumeTiming();
        e.pc->menu_encapsulate();
        state.PauseTiming();
        // Must be read before the undo changes the stack. The loop undoes once per round, so it
        // counts on the command being a single step; the counter reports the last round's value.
        steps = undo_steps(e.ctl) - before;
        jpatchercontroller_undo(e.ctl);
        state.ResumeTiming();
    }
    state.counters["undo_steps"] = static_cast<double>(steps);
    state.counters["boxes"] = kInside;
    state.counters["crossing_cords"] = kEntering + kLeaving;
}
// The count is fixed because the timer is paused for the selecting and the undo, work that a count
// chosen from timed work alone would not take into account.
BENCHMARK(BM_Encapsulate)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_EncapsulateUndo(benchmark::State &state) {
    up();
    Editor e;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round needs a fresh encapsulation to undo, so selecting and encapsulating run with
        // the timer paused.
        e.selectInside();
        e.pc->menu_encapsulate();
        state.ResumeTiming();
        jpatchercontroller_undo(e.ctl);
    }
}
BENCHMARK(BM_EncapsulateUndo)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
