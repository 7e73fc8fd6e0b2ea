// The value of a box in parameter mode per change: a quiet set (selector 4:
// through the parameter object and back into "valueof", the box not called),
// a loud set (selector 1: the box's "setvalueof" called and its value read
// back), a read of "valueof" (the box asked for its value) and the box's own
// "setvalueof" called directly, as the floor of the loud set.  Every
// benchmark counts the heap allocations made per call.
#include <benchmark/benchmark.h>

#include "kernel_bench_main.h"
#include "heap_count.h"

#include "zam/zam.h"
#include "parameter/param_face_internal.h"

#include <cstddef>

namespace {

struct Box {
    t_jbox b;
    double value;
    t_param_object *p;
};

t_zam_err box_getvalueof(Box *x, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != 0) return -1;
    atom_setfloat(*argv, x->value);
    *argc = 1;
    return 0;
}

t_zam_err box_setvalueof(Box *x, t_atom_long argc, t_atom *argv) {
    if (argc > 0 && argv) x->value = atom_getfloat(argv);
    return 0;
}

void *box_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<Box *>(object_alloc(class_findbyname(gensym("box"), gensym("bench_parambox"))));
    if (!x) return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    x->p = param_object_new(x);
    if (x->p) object_obex_storeflags(x, gensym("_parameter"), reinterpret_cast<t_object *>(x->p), 2);
    jbox_ready(&x->b);
    return x;
}

void *box_free(Box *x) {
    object_parameter_free(x);
    if (x->p) object_free(x->p);
    jbox_free(&x->b);
    return nullptr;
}

t_class *box_class() {
    static t_class *const c = [] {
        t_class *k = class_new("bench_parambox", as_method(&box_new), as_method(&box_free), sizeof(Box), nullptr,
                               A_GIMME, 0);
        k->c_flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(k, 0);
        class_addmethod(k, as_method(&box_getvalueof), "getvalueof", A_CANT, 0);
        class_addmethod(k, as_method(&box_setvalueof), "setvalueof", A_CANT, 0);
        class_addattr(k, attr_offset_new("parameter_enable", gensym("char"), 0,
                                         as_method(object_parameter_enable_get),
                                         as_method(object_parameter_enable_set), 0));
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

// A patcher holding one Float box over 0 .. 100 in parameter mode,
// registered as its device would register it.
struct Fixture {
    t_object *patcher = nullptr;
    Box *box = nullptr;
    Fixture() {
        box_class();
        patcher = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        t_object *d = dictionary_new();
        dictionary_appendsym(d, gensym("zamclass"), gensym("bench_parambox"));
        t_object *outer = dictionary_new();
        dictionary_appenddictionary(outer, gensym("box"), d);
        box = reinterpret_cast<Box *>(newobject_fromdictionary(patcher, outer));
        object_free(outer);
        object_attr_setlong(box, gensym("parameter_enable"), 1);
        t_atom range[2];
        atom_setfloat(range, 0);
        atom_setfloat(range + 1, 100);
        object_attr_setvalueof(object_attr_get(box, gensym("valueof")), gensym("parameter_range"), 2, range);
        box->p->initialized = 1;
    }
    ~Fixture() {
        if (patcher) object_free(patcher);
    }
};

template <class F>
void per_call(benchmark::State &state, F f) {
    const unsigned long before = heap_allocs_thisthread();
    double v = 0;
    for (auto _ : state) {
        f(v);
        v += 0.37;
        if (v > 100) v -= 100;
    }
    state.counters["allocs_per_call"] = benchmark::Counter(
        static_cast<double>(heap_allocs_thisthread() - before) / static_cast<double>(state.iterations()));
}

void BM_ValueSetQuiet(benchmark::State &state) {
    Fixture f;
    per_call(state, [&f](double v) {
        double n = 0, r = v;
        object_parameter_value_set(f.box, 4, &n, &r, 0);
        benchmark::DoNotOptimize(r);
    });
}
BENCHMARK(BM_ValueSetQuiet);

void BM_ValueSetLoud(benchmark::State &state) {
    Fixture f;
    per_call(state, [&f](double v) {
        double n = 0, r = v;
        object_parameter_value_set(f.box, 1, &n, &r, 0);
        benchmark::DoNotOptimize(r);
    });
}
BENCHMARK(BM_ValueSetLoud);

void BM_ValueofRead(benchmark::State &state) {
    Fixture f;
    t_symbol *valueof = gensym("valueof");
    per_call(state, [&f, valueof](double v) {
        f.box->value = v;
        benchmark::DoNotOptimize(object_attr_getfloat(f.box, valueof));
    });
}
BENCHMARK(BM_ValueofRead);

// The floor: the box's own "setvalueof" through the kernel's value call.
void BM_BoxSetvalueofAlone(benchmark::State &state) {
    Fixture f;
    per_call(state, [&f](double v) {
        t_atom a;
        atom_setfloat(&a, v);
        object_setvalueof(f.box, 1, &a);
        benchmark::DoNotOptimize(f.box->value);
    });
}
BENCHMARK(BM_BoxSetvalueofAlone);

} // namespace

int main(int argc, char **argv) { return run_benchmarks_in_kernel(argc, argv); }
