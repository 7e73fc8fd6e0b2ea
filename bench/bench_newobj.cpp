// Object boxes: making 1,000 and 10,000 object boxes from their box
// dictionaries ("+ N", each made into its object through "#N") in one
// patcher and freeing them ("per_box" should stay flat as the count grows),
// and retyping one box of a connected chain (the box replaced through the
// patcher, its cords made again).
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <vector>

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
};

void up() { static Kernel kernel; }

std::vector<t_object *> dictionaries(int n) {
    std::vector<t_object *> v;
    for (int i = 0; i < n; i++) {
        t_object *d = dictionary_sprintf("@zamclass newobj @id obj-%d @patching_rect %d %d 60 22 @text \"+ %d\"", i + 1,
                                         (i % 100) * 70, (i / 100) * 30, i);
        t_object *outer = dictionary_new();
        dictionary_appenddictionary(outer, gensym("box"), d);
        v.push_back(outer);
    }
    return v;
}

t_object *new_patcher() {
    return static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
}

void BM_ObjectBoxMakeAndFree(benchmark::State &state) {
    up();
    const int n = static_cast<int>(state.range(0));
    const std::vector<t_object *> dicts = dictionaries(n);
    for (auto _ : state) {
        t_object *p = new_patcher();
        for (t_object *d : dicts) newobject_fromdictionary(p, d);
        object_free(p);
        loadbang_clearqueue();
    }
    for (t_object *d : dicts) object_free(d);
    state.counters["per_box"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ObjectBoxMakeAndFree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ObjectBoxRetype(benchmark::State &state) {
    up();
    t_object *p = new_patcher();
    t_object *a = newobject_fromboxtext(p, "+ 1");
    t_object *b = newobject_fromboxtext(p, "+ 2");
    t_object *c = newobject_fromboxtext(p, "+ 3");
    jpatcher_connectobj(p, a, 0, b, 0, 0, 0, 0);
    jpatcher_connectobj(p, b, 0, c, 1, 0, 0, 0);
    t_symbol *id = jbox_get_id(b);
    const char *texts[2] = {"* 2", "+ 2"};
    int i = 0;
    for (auto _ : state) {
        t_object *box = jpatcher_getboxfromid(p, id);
        object_method(jbox_get_textfield(box), gensym("settext"), texts[i++ & 1]);
        object_method(box, gensym("enter"));
    }
    object_free(p);
    loadbang_clearqueue();
}
BENCHMARK(BM_ObjectBoxRetype)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
