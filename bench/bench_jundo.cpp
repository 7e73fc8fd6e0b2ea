// The undo history: pushing, undoing and redoing 10,000 transactions of one
// recorded command each ("per_op" is the time per push, undo or redo), and
// the memory one pushed transaction holds ("bytes_per_entry", from the
// allocator's own count).
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <malloc.h>

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
};
void up() { static Kernel kernel; }

struct Owner {
    t_object ob;
    t_jundo *history;
};

// Like a controller: every "set" records its inverse in the current context.
void push_set(t_jundo *h, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    t_jundo_commandgroup *g = jundo_commandgroup_new("Set");
    jundo_commandgroup_push(g, reinterpret_cast<t_object *>(jundo_command_new(nullptr, gensym("set"), 1, &a)));
    jundo_pushcommand(h, jundo_getcurrentcontext(h), reinterpret_cast<t_object *>(g));
}

void *owner_set(Owner *x, t_symbol *, long argc, t_atom *argv) {
    push_set(x->history, argc ? atom_getlong(argv) : 0);
    return nullptr;
}

Owner *owner() {
    static t_class *c = [] {
        t_class *k = class_new("bench_jundo_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(k, as_method(owner_set), "set", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return static_cast<Owner *>(object_alloc(c));
}

constexpr int kGroups = 10000;

// Bytes in use: what the C allocator handed out minus what waits in the
// kernel's small-block free lists.
size_t used() { return mallinfo2().uordblks - static_cast<size_t>(freelist_total()); }

void BM_JundoPushUndoRedo(benchmark::State &state) {
    up();
    Owner *x = owner();
    size_t before = 0, after = 0;
    for (auto _ : state) {
        x->history = jundo_new(&x->ob);
        before = used();
        for (int i = 0; i < kGroups; i++) push_set(x->history, i);
        after = used();
        for (int i = 0; i < kGroups; i++) jundo_undo(x->history);
        for (int i = 0; i < kGroups; i++) jundo_redo(x->history);
        jundo_free(x->history);
    }
    state.counters["per_op"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 3 * kGroups,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_entry"] = (static_cast<double>(after) - static_cast<double>(before)) / kGroups;
    object_free(x);
}
BENCHMARK(BM_JundoPushUndoRedo)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
