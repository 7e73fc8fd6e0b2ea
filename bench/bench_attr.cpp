// Attribute access by name: the typed long setter and getter on a class
// attribute stored at an offset, the same on an attribute that holds its own
// value, and setting through the attribute's message (untyped and typed).
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <cstddef>

namespace {

// Measures the cost of reaching an attribute by name on one object that all the benchmarks share.
// bench_thing() builds it on first use, with one attribute backed by the value field and another
// added to the object alone. The symbols are looked up before each loop, so the timings cover
// attribute access and not gensym.
struct Thing {
    t_object ob;
    void *obex;
    t_atom_long value;
};

// The static initialiser runs once, starting the kernel before the class is made; the object then
// lasts until the process ends.
t_object *bench_thing() {
    static t_object *const x = [] {
        zam_startup();
        t_class *c = class_new("bench_attr_thing", nullptr, nullptr, sizeof(Thing), nullptr, 0);
        // Records where the obex pointer sits in the struct, so the offset must follow the field
        // if Thing changes.
        class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(Thing, obex)));
        class_addattr(c, attr_offset_new("value", gensym("long"), 0, nullptr, nullptr,
                                         static_cast<t_atom_long>(offsetof(Thing, value))));
        class_register(gensym("nobox"), c);
        auto *o = static_cast<t_object *>(object_alloc(c));
        // Added to this instance rather than to the class, and given no offset, so no field of
        // Thing backs it.
        object_addattr(o, attribute_new("own", gensym("long"), 0, nullptr, nullptr));
        return o;
    }();
    return x;
}

void BM_SetLongOffset(benchmark::State &state) {
    t_object *x = bench_thing();
    t_symbol *name = gensym("value");
    t_atom_long v = 0;
    // The counter is incremented before each call, so each write stores a value different from the
    // last.
    for (auto _ : state) benchmark::DoNotOptimize(object_attr_setlong(x, name, ++v));
}
BENCHMARK(BM_SetLongOffset);

void BM_GetLongOffset(benchmark::State &state) {
    t_object *x = bench_thing();
    t_symbol *name = gensym("value");
    for (auto _ : state) benchmark::DoNotOptimize(object_attr_getlong(x, name));
}
BENCHMARK(BM_GetLongOffset);

void BM_SetLongSelfStored(benchmark::State &state) {
    t_object *x = bench_thing();
    t_symbol *name = gensym("own");
    t_atom_long v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(object_attr_setlong(x, name, ++v));
}
BENCHMARK(BM_SetLongSelfStored);

void BM_GetLongSelfStored(benchmark::State &state) {
    t_object *x = bench_thing();
    t_symbol *name = gensym("own");
    for (auto _ : state) benchmark::DoNotOptimize(object_attr_getlong(x, name));
}
BENCHMARK(BM_GetLongSelfStored);

void BM_SetThroughMessage(benchmark::State &state) {
    t_object *x = bench_thing();
    t_symbol *name = gensym("value");
    t_atom a;
    for (auto _ : state) {
        atom_setlong(&a, static_cast<t_atom_long>(state.iterations()));
        // The untyped call passes its arguments as pointer-sized words, so the atom count 1 is
        // cast to a pointer to match the count and atom list form.
        benchmark::DoNotOptimize(object_method(x, name, reinterpret_cast<void *>(1), &a));
    }
}
BENCHMARK(BM_SetThroughMessage);

void BM_SetThroughTypedMessage(benchmark::State &state) {
    t_object *x = bench_thing();
    t_symbol *name = gensym("value");
    t_atom a;
    for (auto _ : state) {
        atom_setlong(&a, static_cast<t_atom_long>(state.iterations()));
        benchmark::DoNotOptimize(object_method_typed(x, name, 1, &a, nullptr));
    }
}
BENCHMARK(BM_SetThroughTypedMessage);

} // namespace

BENCHMARK_MAIN();
