// Making and freeing objects of a "nobox" class by class name: one
// object_new and one object_free per iteration, for a class without an obex
// record and for one that carries a record in each object; and the typed
// form, object_new_typed, with two atoms.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <cstddef>

namespace {

// Times an object's making and freeing together, with the gensym calls kept outside the loop. Each
// benchmark first calls classes(), which starts the kernel through up() and then registers three
// small classes, once per process however many benchmarks run. The constructors allocate through
// the class pointers stored there, so classes() must have returned before an object is made. The
// plain and slotted benchmarks share one loop, so only the class differs between them.
struct Kernel {
    Kernel() { zam_startup(); }
};

void up() { static Kernel kernel; }

struct Plain {
    t_object ob;
    t_atom_long a, b;
};

// The t_object header stays first, so that a pointer to the whole is also a pointer to the header.
struct Slotted {
    t_object ob;
    t_hashtab *obex;
    t_atom_long a, b;
};

t_class *s_plain = nullptr;
t_class *s_slotted = nullptr;

void *plain_new(void) { return object_alloc(s_plain); }
void *slotted_new(void) { return object_alloc(s_slotted); }
// The two A_LONG given to class_new match these parameters: the atoms 1 and 2 arrive as a = 1 and
// b = 2.
void *typed_new(t_atom_long a, t_atom_long b) {
    auto *x = static_cast<Plain *>(object_alloc(s_plain));
    if (x) {
        x->a = a;
        x->b = b;
    }
    return x;
}

void classes() {
    static bool made = [] {
        up();
        s_plain = class_new("bench_plain", as_method(plain_new), nullptr, sizeof(Plain), nullptr, A_CANT, 0);
        class_register(gensym("nobox"), s_plain);
        s_slotted = class_new("bench_slotted", as_method(slotted_new), nullptr, sizeof(Slotted), nullptr, A_CANT, 0);
        // Tells the class where the record pointer sits in each Slotted, before the class is
        // registered. offsetof keeps this right if the fields move.
        class_obexoffset_set(s_slotted, static_cast<t_atom_long>(offsetof(Slotted, obex)));
        class_register(gensym("nobox"), s_slotted);
        t_class *typed = class_new("bench_typed", as_method(typed_new), nullptr, sizeof(Plain), nullptr, A_LONG, A_LONG, 0);
        class_register(gensym("nobox"), typed);
        return true;
    }();
    (void)made;
}

void new_and_free(benchmark::State &state, const char *classname) {
    classes();
    t_symbol *ns = gensym("nobox");
    t_symbol *name = gensym(classname);
    for (auto _ : state) {
        void *x = object_new(ns, name);
        benchmark::DoNotOptimize(x);
        object_free(x);
    }
}

void BM_ObjectNewFree(benchmark::State &state) { new_and_free(state, "bench_plain"); }
BENCHMARK(BM_ObjectNewFree);

void BM_ObjectNewFreeWithRecord(benchmark::State &state) { new_and_free(state, "bench_slotted"); }
BENCHMARK(BM_ObjectNewFreeWithRecord);

void BM_ObjectNewTypedFree(benchmark::State &state) {
    classes();
    t_symbol *ns = gensym("nobox");
    t_symbol *name = gensym("bench_typed");
    t_atom av[2];
    atom_setlong(&av[0], 1);
    atom_setlong(&av[1], 2);
    for (auto _ : state) {
        void *x = object_new_typed(ns, name, 2, av);
        benchmark::DoNotOptimize(x);
        object_free(x);
    }
}
BENCHMARK(BM_ObjectNewTypedFree);

} // namespace

BENCHMARK_MAIN();
