// Box geometry on every mouse move: the hit test of a point against a box
// with eight inlets and eight outlets (over an inlet, over the body, off
// the box), and the placement of one inlet.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
};
void up() { static Kernel kernel; }

template <class F> method M(F *f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

struct Box {
    t_jbox b;
};

void *box_free(Box *x) {
    jbox_free(&x->b);
    return nullptr;
}

t_class *box_class() {
    static t_class *c = [] {
        t_class *k = class_new("bench_geometry_box", nullptr, M(box_free), sizeof(Box), nullptr, 0);
        jbox_initclass(k, 0);
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

struct Patch {
    t_object *p = nullptr;
    Box *x = nullptr;
    Patch() {
        up();
        p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        x = static_cast<Box *>(object_alloc(box_class()));
        t_object *d = dictionary_new();
        dictionary_appendobject_flags(d, gensym("#P"), p, 1);
        t_atom args[2];
        atom_setobj(args, p);
        atom_setobj(args + 1, d);
        jbox_new(&x->b, 0x1, 2, args);
        object_free(d);
        jbox_set_object(&x->b.b_ob, &x->b.b_ob);
        for (int i = 1; i < 8; i++) inlet_append(x, x, nullptr, nullptr);
        for (int i = 0; i < 8; i++) outlet_append(x, nullptr, nullptr);
        jbox_ready(&x->b);
        jbox_setrect(&x->b, gensym("patching_rect"), 100, 100, 200, 22);
    }
    ~Patch() { object_free(p); }
};

void BM_HitTest(benchmark::State &state, t_pt pt) {
    Patch w;
    t_atom_long result = 0, index = 0;
    for (auto _ : state) {
        jbox_hittest(&w.x->b.b_ob, nullptr, pt, &result, &index);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK_CAPTURE(BM_HitTest, last_inlet, t_pt{290, 101});
BENCHMARK_CAPTURE(BM_HitTest, body, t_pt{150, 110});
BENCHMARK_CAPTURE(BM_HitTest, off_the_box, t_pt{50, 50});

void BM_IoPlacement(benchmark::State &state) {
    Patch w;
    t_rect r;
    double corner = 0;
    for (auto _ : state) {
        jbox_ioplacement(&w.x->b.b_ob, nullptr, 5, &r, &corner, 0);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_IoPlacement);

} // namespace

BENCHMARK_MAIN();
