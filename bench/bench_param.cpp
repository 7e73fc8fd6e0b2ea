// Parameter values per automation point: normalised to real and back, linear
// to real through the exponent curve, clipping and stepping, and the display
// text of a value in each unit style.  A bare snprintf of the same number
// runs beside the display text as the reference (its ratio is a counter),
// and every benchmark counts the heap allocations made per call (none is
// expected).
#include <benchmark/benchmark.h>

#include "kernel_bench_main.h"
#include "heap_count.h"

#include "zam/zam.h"
#include "parameter/param_object_internal.h"

#include <cstddef>
#include <cstdio>
#include <ctime>

namespace {

struct Plain {
    t_object ob;
    void *obex;
};

// An owner without a "valuetostring" method of its own.
t_object *plain_owner() {
    static t_object *const o = [] {
        t_class *c = class_new("bench_param_owner", nullptr, nullptr, sizeof(Plain), nullptr, 0);
        class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(Plain, obex)));
        class_register(gensym("nobox"), c);
        return static_cast<t_object *>(object_alloc(c));
    }();
    return o;
}

// A Float or Int parameter over 20 .. 20000 (20 .. 275 for Int) with the
// exponent e, the unit style and the steps given.
t_param_object *parameter(t_atom_long type, double e, t_atom_long style = PARAM_UNITSTYLE_NATIVE,
                          t_atom_long steps = 0) {
    t_param_object *x = param_object_new(plain_owner());
    t_atom a[2];
    atom_setlong(a, type);
    object_attr_setvalueof(x, gensym("parameter_type"), 1, a);
    atom_setfloat(a, 20);
    atom_setfloat(a + 1, type == PARAM_TYPE_INT ? 275 : 20000);
    object_attr_setvalueof(x, gensym("parameter_range"), 2, a);
    atom_setfloat(a, e);
    object_attr_setvalueof(x, gensym("parameter_exponent"), 1, a);
    atom_setlong(a, style);
    object_attr_setvalueof(x, gensym("parameter_unitstyle"), 1, a);
    x->parameter_steps = steps;
    return x;
}

double now_ns() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Runs f on positions sweeping 0 .. 1; counts the heap allocations per call
// and answers the wall-clock nanoseconds per call of the timed loop.
template <class F>
double per_call(benchmark::State &state, F f) {
    const unsigned long before = heap_allocs_thisthread();
    double d = 0;
    const double start = now_ns();
    for (auto _ : state) {
        benchmark::DoNotOptimize(f(d));
        d += 0.0007;
        if (d > 1) d -= 1;
    }
    const double ns = (now_ns() - start) / static_cast<double>(state.iterations());
    state.counters["allocs_per_call"] = benchmark::Counter(
        static_cast<double>(heap_allocs_thisthread() - before) / static_cast<double>(state.iterations()));
    return ns;
}

void BM_DistanceToReal(benchmark::State &state) {
    t_param_object *x = parameter(state.range(0), static_cast<double>(state.range(1)));
    per_call(state, [x](double d) { return param_object_distance2real(x, d); });
    object_free(x);
}
BENCHMARK(BM_DistanceToReal)->ArgsProduct({{PARAM_TYPE_FLOAT, PARAM_TYPE_INT}, {1, 3}});

void BM_RealToDistance(benchmark::State &state) {
    t_param_object *x = parameter(state.range(0), static_cast<double>(state.range(1)));
    per_call(state, [x](double d) { return param_object_real2distance(x, 20 + d * 19980); });
    object_free(x);
}
BENCHMARK(BM_RealToDistance)->ArgsProduct({{PARAM_TYPE_FLOAT, PARAM_TYPE_INT}, {1, 3}});

void BM_LinearToReal(benchmark::State &state) {
    t_param_object *x = parameter(PARAM_TYPE_FLOAT, static_cast<double>(state.range(0)));
    per_call(state, [x](double d) { return param_object_linear2real(x, 20 + d * 19980); });
    object_free(x);
}
BENCHMARK(BM_LinearToReal)->Arg(1)->Arg(3);

void BM_ClipAndStep(benchmark::State &state) {
    const auto steps = static_cast<t_atom_long>(state.range(0));
    t_param_object *x = parameter(PARAM_TYPE_FLOAT, 1, PARAM_UNITSTYLE_NATIVE, steps);
    per_call(state, [x](double d) { return param_object_clip_and_step(x, d * 25000); });
    object_free(x);
}
BENCHMARK(BM_ClipAndStep)->Arg(0)->Arg(16);

// The display text by unit style through the record's own buffer, and the
// same number written by a bare snprintf("%.2f") as the reference.
void BM_DisplayText(benchmark::State &state) {
    const t_atom_long style = state.range(0);
    t_param_object *x = parameter(style == PARAM_UNITSTYLE_INT ? PARAM_TYPE_INT : PARAM_TYPE_FLOAT, 1, style);
    const double ns =
        per_call(state, [x](double d) { return param_object_parameter_string_get(x, 20 + d * 19980, nullptr)[0]; });
    char text[PARAM_TEXT_SIZE];
    double d = 0;
    const double start = now_ns();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        std::snprintf(text, sizeof text, "%.2f", 20 + d * 19980);
        benchmark::DoNotOptimize(text[0]);
        d += 0.0007;
        if (d > 1) d -= 1;
    }
    const double reference = (now_ns() - start) / static_cast<double>(state.iterations());
    state.counters["snprintf_ns"] = reference;
    state.counters["ratio_to_snprintf"] = reference > 0 ? ns / reference : 0;
    object_free(x);
}
BENCHMARK(BM_DisplayText)
    ->Arg(PARAM_UNITSTYLE_INT)
    ->Arg(PARAM_UNITSTYLE_FLOAT)
    ->Arg(PARAM_UNITSTYLE_TIME)
    ->Arg(PARAM_UNITSTYLE_HZ)
    ->Arg(PARAM_UNITSTYLE_DB)
    ->Arg(PARAM_UNITSTYLE_PERCENT)
    ->Arg(PARAM_UNITSTYLE_PAN)
    ->Arg(PARAM_UNITSTYLE_SEMITONE)
    ->Arg(PARAM_UNITSTYLE_MIDI);

} // namespace

int main(int argc, char **argv) { return run_benchmarks_in_kernel(argc, argv); }
