// Method calls on an object-extension object: the untyped call by name (a
// small class scanned in order, and a class large enough to be searched
// through its methods table) and the typed call with a long argument and
// with a list of atoms.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <string>

namespace {

volatile t_atom_long g_sink = 0;

void *bm_words(t_object *x, void *a, void *b) {
    g_sink = static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(a) + reinterpret_cast<t_ptr_int>(b));
    return x;
}

void *bm_long(t_object *x, t_atom_long v) {
    g_sink = v;
    return x;
}

void *bm_gimme(t_object *x, t_symbol *, long argc, t_atom *) {
    g_sink = static_cast<t_atom_long>(argc);
    return x;
}

void *bm_other(t_object *x) { return x; }

// A class of `extra` other methods before the ones called.
t_object *bench_object(const char *name, int extra) {
    zam_startup();
    obex_init();
    t_class *c = class_new(name, nullptr, nullptr, sizeof(t_object), nullptr, 0);
    for (int i = 0; i < extra; i++) class_addmethod(c, as_method(bm_other), ("other" + std::to_string(i)).c_str(), A_CANT, 0);
    class_addmethod(c, as_method(bm_words), "words", A_CANT, 0);
    class_addmethod(c, as_method(bm_long), "value", A_LONG, 0);
    class_addmethod(c, as_method(bm_gimme), "items", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    return static_cast<t_object *>(object_alloc(c));
}

t_object *small_object() {
    static t_object *x = bench_object("bench_objmethod_small", 4);
    return x;
}

t_object *large_object() {
    static t_object *x = bench_object("bench_objmethod_large", 40);
    return x;
}

void BM_ObjectMethodByName(benchmark::State &state) {
    t_object *x = small_object();
    t_symbol *sel = gensym("words");
    for (auto _ : state) benchmark::DoNotOptimize(object_method(x, sel, reinterpret_cast<void *>(1), nullptr));
}
BENCHMARK(BM_ObjectMethodByName);

void BM_ObjectMethodByNameLargeClass(benchmark::State &state) {
    t_object *x = large_object();
    t_symbol *sel = gensym("words");
    for (auto _ : state) benchmark::DoNotOptimize(object_method(x, sel, reinterpret_cast<void *>(1), nullptr));
}
BENCHMARK(BM_ObjectMethodByNameLargeClass);

void BM_ObjectMethodTypedLong(benchmark::State &state) {
    t_object *x = small_object();
    t_symbol *sel = gensym("value");
    t_atom a;
    atom_setlong(&a, 42);
    for (auto _ : state) benchmark::DoNotOptimize(object_method_typed(x, sel, 1, &a, nullptr));
}
BENCHMARK(BM_ObjectMethodTypedLong);

void BM_ObjectMethodTypedGimme(benchmark::State &state) {
    t_object *x = small_object();
    t_symbol *sel = gensym("items");
    t_atom a[3];
    atom_setlong(a, 1);
    atom_setfloat(a + 1, 2.5);
    atom_setsym(a + 2, gensym("three"));
    for (auto _ : state) benchmark::DoNotOptimize(object_method_typed(x, sel, 3, a, nullptr));
}
BENCHMARK(BM_ObjectMethodTypedGimme);

} // namespace

BENCHMARK_MAIN();
