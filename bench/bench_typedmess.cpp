// typedmess to an old-style object: a long argument given exactly and
// given as a float (coerced).
#include <benchmark/benchmark.h>

#include "zam/zam.h"

namespace {

volatile t_atom_long g_sink = 0;

void *bm_long(t_object *x, t_atom_long v) {
    g_sink = v;
    return x;
}

void *bm_bang(t_object *x) { return x; }

// A few methods before the one sent, as a small class has.
void *bm_setup(void *) {
    c_new(gensym("bench_typedmess"), nullptr, sizeof(t_object), 0, 0);
    addbang(as_method(bm_bang));
    addint(as_method(bm_long));
    addmess(as_method(bm_long), "value", A_LONG, 0);
    return nullptr;
}

t_messlist *s_class = nullptr;

t_object *bench_object() {
    static t_object *x = [] {
        zam_startup();
        return static_cast<t_object *>(obj_new(&s_class, as_method(bm_setup)));
    }();
    return x;
}

void BM_TypedmessLongExact(benchmark::State &state) {
    t_object *x = bench_object();
    t_symbol *sel = gensym("value");
    t_atom a;
    atom_setlong(&a, 42);
    for (auto _ : state) benchmark::DoNotOptimize(typedmess(x, sel, 1, &a));
}
BENCHMARK(BM_TypedmessLongExact);

void BM_TypedmessLongFromFloat(benchmark::State &state) {
    t_object *x = bench_object();
    t_symbol *sel = gensym("value");
    t_atom a;
    atom_setfloat(&a, 42.75);
    for (auto _ : state) benchmark::DoNotOptimize(typedmess(x, sel, 1, &a));
}
BENCHMARK(BM_TypedmessLongFromFloat);

} // namespace

BENCHMARK_MAIN();
