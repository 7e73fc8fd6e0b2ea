// Scripting, cord routing and drags.
//
// BM_RouteCords: 200 cords routed in one controller edit in a patcher of
// 2,000 boxes (a 50 by 40 grid); the time is per edit, "undo_steps" the
// entries the edit left (1), "midpoint_saves" the records of that entry
// (one per cord: the midpoints are saved once).
// BM_DragStep: one step of a drag of 500 selected boxes joined by 974 cords
// inside the drag's transaction; "record_groups" counts what the whole drag
// recorded (one group of rectangles, saved once at the start).
// BM_ScriptNewobjectConnect / BM_DirectNewobjectConnect: 1,000 boxes made
// and joined by "script newobject" and "script connect", and the same made
// straight through newobject_fromboxtext and jpatcher_connectobj;
// "ns_per_command" per box-and-cord pair.
#include <benchmark/benchmark.h>

#include "zam/zam.h"
#include "zam/zam_jpatcher_script.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jundo.h"
#include "zam/zam_loader_patcher.h"

#include <string>
#include <vector>

namespace {

// The function-local static runs zam_startup on the first call only, so every benchmark can call
// this first and they all share one kernel.
void setup() {
    static bool done = [] {
        zam_startup();
        return true;
    }();
    (void)done;
}

// Loads an empty patcher from JSON text held in memory. The benchmarks release it with
// object_free.
t_object *new_patcher() {
    const std::string text = "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ ], \"lines\" : [ ] } }";
    return static_cast<t_object *>(lowload_jpatcher_frombuffer(text.c_str(), static_cast<t_atom_long>(text.size())));
}

// Parses the text into atoms and sends them as a "script" message, so the text starts with the
// command word, such as "connect". The count and pointer start at zero and null so that
// atom_setparse allocates the array, which is freed here even when the parse reports an error.
void script(t_object *p, const std::string &text) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text.c_str()) == 0 && av) jpatcher_script(p, gensym("script"), static_cast<long>(ac), av);
    if (av) sysmem_freeptr(av);
}

std::string name(int i) { return "b" + std::to_string(i); }

// A grid of boxes named b0, b1, ...
void grid(t_object *p, int columns, int rows) {
    // Boxes are numbered row by row: with 50 columns, b51 is in column 1 of row 1, at x = 20 + 60
    // = 80 and y = 20 + 50 = 70.
    for (int i = 0; i < columns * rows; i++)
        script(p, "newdefault " + name(i) + " " + std::to_string(20 + (i % columns) * 60) + " " +
                      std::to_string(20 + (i / columns) * 50) + " + 1");
}

int undo_steps(t_object *c) {
    t_jundo_commandgroup *g = jundo_getundostack(jpatchercontroller_gethistory(c), JUNDO_CONTEXT_UNDO);
    return g ? static_cast<int>(jundo_commandgroup_getsize(g)) : 0;
}

void BM_RouteCords(benchmark::State &state) {
    setup();
    t_object *p = new_patcher();
    grid(p, 50, 40);
    std::vector<t_atom> cords;
    for (int i = 0; i < 200; i++) {
        // Each cord runs from a box to one 50 to 52 places further on, about a row down in the
        // 50-column grid: i = 10 joins b70 to b121. The largest source is 199 * 7 = 1393, so
        // sources don't repeat and both ends stay below 2,000.
        const int from = (i * 7) % 1900, to = from + 50 + (i % 3);
        script(p, "connect " + name(from) + " 0 " + name(to) + " 0");
        // The script message hands back no cord, so it is looked up by its two ends. One that
        // isn't found is left out, and the "cords" counter shows how many remain.
        t_object *l = jpatcher_getpatchline(p, jpatcher_getnamedbox(p, gensym(name(from).c_str())), 0,
                                            jpatcher_getnamedbox(p, gensym(name(to).c_str())), 0);
        if (!l) continue;
        t_atom a;
        atom_setobj(&a, l);
        cords.push_back(a);
    }
    t_object *c = jpatcher_get_controller(p);
    int steps = 0;
    for (auto _ : state) {
        const int before = undo_steps(c);
        jpatchercontroller_route(c, nullptr, static_cast<t_atom_long>(cords.size()), cords.data());
        state.PauseTiming();
        // Counted before the undo, which takes the entry off again. Undoing with the timer paused
        // lets the next pass route the same unrouted cords.
        steps = undo_steps(c) - before;
        jpatchercontroller_undo(c);
        state.ResumeTiming();
    }
    // The edit once more, to count what it recorded.
    jpatchercontroller_route(c, nullptr, static_cast<t_atom_long>(cords.size()), cords.data());
    t_object *entry = nullptr;
    t_jundo_commandgroup *stack = jundo_getundostack(jpatchercontroller_gethistory(c), JUNDO_CONTEXT_UNDO);
    // Stays -1 when there is no stack or an empty one, and entry then stays null and counts as 0
    // saves.
    const t_atom_long last = stack ? jundo_commandgroup_getsize(stack) - 1 : -1;
    if (last >= 0) jundo_commandgroup_getindex(stack, last, &entry);
    state.counters["cords"] = static_cast<double>(cords.size());
    state.counters["undo_steps"] = steps;
    state.counters["midpoint_saves"] =
        entry ? static_cast<double>(jundo_commandgroup_numcommands(reinterpret_cast<t_jundo_commandgroup *>(entry))) : 0;
    object_free(p);
}

void BM_DragStep(benchmark::State &state) {
    setup();
    t_object *p = new_patcher();
    grid(p, 25, 20);
    for (int i = 0; i < 500; i++) {
        // Chaining each box to the next gives 499 cords, and joining each to the box 25 further
        // on, one row down, gives 475: 974 in all.
        if (i + 1 < 500) script(p, "connect " + name(i) + " 0 " + name(i + 1) + " 0");
        if (i + 25 < 500) script(p, "connect " + name(i) + " 0 " + name(i + 25) + " 1");
    }
    std::vector<t_atom> boxes(500);
    for (int i = 0; i < 500; i++) atom_setobj(&boxes[static_cast<size_t>(i)], jpatcher_getnamedbox(p, gensym(name(i).c_str())));
    t_object *c = jpatcher_get_controller(p);
    jpatchercontroller_begintransaction(c, "drag");
    // The rectangles are saved once, inside the transaction and before the first move, so the
    // timed loop holds only the moves.
    jpatchercontroller_saveboxrects(c, gensym("patching_rect"), 500, boxes.data());
    for (auto _ : state) jpatchercontroller_moveboxes(c, 500, boxes.data(), gensym("patching_rect"), 1, 0);
    // Read while the transaction is still open, since ending it closes the group being counted.
    t_jundo_commandgroup *g = jpatchercontroller_toptransaction(c);
    const double groups = g ? static_cast<double>(jundo_commandgroup_getsize(g)) : 0;
    jpatchercontroller_endtransaction(c);
    state.counters["cords"] = static_cast<double>(jpatcher_getlinelist(p) ? linklist_getsize(jpatcher_getlinelist(p)) : 0);
    state.counters["record_groups"] = groups;
    object_free(p);
}

// Both variants build the same box text. The scripted one finds the boxes to join by name, the
// direct one keeps the previous box's pointer. Making and freeing the patcher is not timed.
void make_and_join(benchmark::State &state, bool scripted) {
    setup();
    long pairs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t_object *p = new_patcher();
        state.ResumeTiming();
        t_object *prev = nullptr;
        for (int i = 0; i < 1000; i++) {
            const std::string text = "newobj @text \"+ 1\" @varname " + name(i) + " @patching_position " +
                                     std::to_string(20 + (i % 40) * 60) + " " + std::to_string(20 + (i / 40) * 50);
            if (scripted) {
                script(p, "newobject " + text);
                if (i) script(p, "connect " + name(i - 1) + " 0 " + name(i) + " 0");
            } else {
                t_object *b = newobject_fromboxtext(p, text.c_str());
                // The first box has no predecessor, so 1,000 boxes get 999 cords. A box that fails
                // to be made leaves prev null, and the next join is skipped too.
                if (prev && b) jpatcher_connectobj(p, prev, 0, b, 0, 1, 0, 0);
                prev = b;
            }
        }
        pairs += 1000;
        state.PauseTiming();
        object_free(p);
        state.ResumeTiming();
    }
    // The rate is pairs over elapsed time, and kInvert turns it into time per pair. Three
    // iterations count 3,000 pairs.
    state.counters["ns_per_command"] =
        benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ScriptNewobjectConnect(benchmark::State &state) { make_and_join(state, true); }
void BM_DirectNewobjectConnect(benchmark::State &state) { make_and_join(state, false); }

} // namespace

BENCHMARK(BM_RouteCords)->Unit(benchmark::kMillisecond)->Iterations(3);
// With no fixed iteration count the library may run the whole function several times, each with a
// new patcher and transaction.
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptNewobjectConnect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectNewobjectConnect)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
