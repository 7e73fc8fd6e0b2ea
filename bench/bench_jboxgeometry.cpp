// Box geometry on every mouse move: the hit test of a point against a box
// with eight inlets and eight outlets (over an inlet, over the body, off
// the box), and the placement of one inlet.
#include <benchmark/benchmark.h>

#include "bench/box_bench_support.h"
#include "zam/zam.h"

namespace {

using namespace boxbench;

struct Patch {
    t_object *p = nullptr;
    Box *x = nullptr;
    Patch() {
        up();
        p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        t_object *d = dictionary_new();
        dictionary_appendobject_flags(d, gensym("#P"), p, 1);
        x = newbox(box_class("bench_geometry_box"), p, d, JBOX_FLAG_DRAWFIRSTIN);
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
