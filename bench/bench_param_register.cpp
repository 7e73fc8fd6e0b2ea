// Registration of a device's parameters as the load sequence runs it: 1,000
// boxes that share one long name (each numbered by the free-name search) and
// 1,000 with names of their own.  Per box: the time and the names the search
// probed (the counter "probes"), which stays near log2 of the count.
#include <benchmark/benchmark.h>

#include "kernel_bench_main.h"

#include "zam/zam.h"
#include "parameter/param_hub_internal.h"

#include <string>
#include <vector>

namespace {

struct Box {
    t_jbox b;
};

void *box_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<Box *>(object_alloc(class_findbyname(gensym("box"), gensym("bench_regbox"))));
    if (!x) return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    object_parameter_init(&x->b.b_ob, PARAM_TYPE_FLOAT);
    jbox_ready(&x->b);
    return x;
}

void *box_free(Box *x) {
    object_parameter_free(x);
    jbox_free(&x->b);
    return nullptr;
}

void box_class() {
    static bool made = false;
    if (made) return;
    made = true;
    t_class *c = class_new("bench_regbox", as_method(box_new), as_method(box_free), sizeof(Box), nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_parameter_init(c);
    class_register(gensym("box"), c);
}

void register_boxes(benchmark::State &state, bool shared) {
    box_class();
    const int n = static_cast<int>(state.range(0));
    t_atom_long probes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto *patcher = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        for (int i = 0; i < n; ++i) {
            t_object *d = dictionary_new();
            dictionary_appendsym(d, gensym("zamclass"), gensym("bench_regbox"));
            t_object *outer = dictionary_new();
            dictionary_appenddictionary(outer, gensym("box"), d);
            t_object *box = newobject_fromdictionary(patcher, outer);
            object_free(outer);
            if (!box) continue;
            object_attr_setlong(box, gensym("parameter_enable"), 1);
            t_object *p = nullptr;
            object_obex_lookup(box, gensym("_parameter"), &p);
            if (p)
                reinterpret_cast<t_param_object *>(p)->parameter_longname =
                    gensym(shared ? "freq" : ("freq" + std::to_string(i)).c_str());
        }
        const t_atom_long before = zam_param::g_registration_probes;
        state.ResumeTiming();
        object_notify(patcher, gensym("loadbang_parameter"), nullptr);
        state.PauseTiming();
        probes += zam_param::g_registration_probes - before;
        object_free(patcher);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["probes"] =
        benchmark::Counter(static_cast<double>(probes) / static_cast<double>(state.iterations() * n));
}

void BM_RegisterSharedName(benchmark::State &state) { register_boxes(state, true); }
void BM_RegisterUniqueNames(benchmark::State &state) { register_boxes(state, false); }

BENCHMARK(BM_RegisterSharedName)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterUniqueNames)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return run_benchmarks_in_kernel(argc, argv); }
