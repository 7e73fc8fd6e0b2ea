// The patcher's controller: deleting 1,000 boxes joined in a chain by 999
// cords as one undoable edit, undoing it (the boxes and cords made again)
// and redoing it, each timed on its own; "history_bytes" is the memory the
// undo history holds after the deletion (the recorded boxes and cords).
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <malloc.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

struct Kernel {
    Kernel() {
        zam_startup();
        clipboard_setsystem(0);
    }
};
void up() { static Kernel kernel; }

struct Box {
    t_jbox b;
};
t_class *s_class = nullptr;

void *box_new(t_symbol *, long argc, t_atom *argv) {
    if (argc < 2 || atom_gettype(argv + 1) != A_OBJ) return nullptr;
    auto *x = static_cast<Box *>(object_alloc(s_class));
    if (jbox_new(&x->b, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}
void *box_free(Box *x) {
    jbox_free(&x->b);
    return nullptr;
}

void box_class() {
    if (s_class) return;
    s_class = class_new("bench_controller_box", as_method(box_new), as_method(box_free), sizeof(Box), nullptr, A_GIMME, 0);
    jbox_initclass(s_class, 0);
    s_class->c_flags |= CLASS_FLAG_BOX;
    class_register(gensym("box"), s_class);
}

constexpr int kBoxes = 1000;

size_t used() { return mallinfo2().uordblks - static_cast<size_t>(freelist_total()); }

// A patcher with kBoxes boxes in a chain; the atoms name them all.
t_object *chain(std::vector<t_atom> &all) {
    box_class();
    t_object *p = jpatcher_newdefault();
    t_object *prev = nullptr;
    all.clear();
    for (int i = 0; i < kBoxes; i++) {
        t_object *bd = dictionary_new();
        dictionary_appendsym(bd, gensym("zamclass"), gensym("bench_controller_box"));
        t_atom a[4];
        atom_setfloat(a, (i % 40) * 60.f), atom_setfloat(a + 1, (i / 40) * 40.f);
        atom_setfloat(a + 2, 50), atom_setfloat(a + 3, 20);
        dictionary_appendatoms(bd, gensym("patching_rect"), 4, a);
        t_atom d, rv;
        atom_setobj(&d, bd);
        jpatcher_newobject(p, gensym("newobject"), 1, &d, &rv);
        object_free(bd);
        auto *box = static_cast<t_object *>(atom_getobj(&rv));
        if (prev) jpatcher_connectobj(p, prev, 0, box, 0, 1, 0, 0);
        prev = box;
        t_atom b;
        atom_setobj(&b, box);
        all.push_back(b);
    }
    return p;
}

// phase 0 times the deletion, 1 the undo, 2 the redo.
void run(benchmark::State &state, int phase) {
    up();
    size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<t_atom> all;
        t_object *p = chain(all);
        t_object *c = jpatcher_get_controller(p);
        if (phase == 0) state.ResumeTiming();
        jpatchercontroller_removeobjects(c, static_cast<t_atom_long>(all.size()), all.data());
        if (phase == 0) {
            state.PauseTiming();
            // What the recorded deletion holds: the memory given back when
            // it is taken off the stack and freed.
            const size_t with = used();
            t_object *top = nullptr;
            jundo_popcommand(jpatchercontroller_gethistory(c), JUNDO_CONTEXT_UNDO, &top);
            if (top) object_free(top);
            held = with - used();
        }
        if (phase >= 1) {
            if (phase == 1) state.ResumeTiming();
            jpatchercontroller_undo(c);
            if (phase == 1) state.PauseTiming();
        }
        if (phase == 2) {
            state.ResumeTiming();
            jpatchercontroller_redo(c);
            state.PauseTiming();
        }
        if (jpatcher_getboxcount(p) != (phase == 1 ? kBoxes : 0)) state.SkipWithError("wrong box count");
        object_free(p);
        state.ResumeTiming();
    }
    if (phase == 0) state.counters["history_bytes"] = static_cast<double>(held);
}

void BM_ControllerDelete(benchmark::State &state) { run(state, 0); }
void BM_ControllerUndoDelete(benchmark::State &state) { run(state, 1); }
void BM_ControllerRedoDelete(benchmark::State &state) { run(state, 2); }

BENCHMARK(BM_ControllerDelete)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControllerUndoDelete)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControllerRedoDelete)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
