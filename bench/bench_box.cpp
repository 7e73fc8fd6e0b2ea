// Boxes: making 1,000 and 10,000 boxes of a text box class from their box
// dictionaries in one patcher and freeing them ("per_box" should stay flat
// as the count grows), the same with every box asking for one scripting
// name (each then takes the first free "[n]" suffix), and saving such a
// patcher's boxes as box dictionaries.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <string>
#include <vector>

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
};

template <class F> method M(F *f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

struct Box {
    t_jbox b;
};
t_class *s_class = nullptr;

void *box_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<Box *>(object_alloc(s_class));
    if (!x || jbox_new(&x->b, JBOX_FLAG_TEXTATOMS, argc, argv) != 0) return nullptr;
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    jbox_ready(&x->b);
    return x;
}
void *box_free(Box *x) {
    jbox_free(&x->b);
    return nullptr;
}

void up() {
    static Kernel kernel;
    if (s_class) return;
    s_class = class_new("bench_box", M(box_new), M(box_free), sizeof(Box), nullptr, A_GIMME, 0);
    s_class->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(s_class, JBOX_FLAG_COLOR | JBOX_FLAG_FONTATTR);
    class_register(gensym("box"), s_class);
}

// The box dictionaries of n boxes, as a patcher file holds them; with
// one_name every box asks for the scripting name "v".
std::vector<t_object *> dictionaries(int n, bool one_name = false) {
    std::vector<t_object *> v;
    for (int i = 0; i < n; i++) {
        const std::string name = one_name ? "v" : "v" + std::to_string(i);
        t_object *d = dictionary_sprintf("@zamclass bench_box @id obj-%d @patching_rect %d %d 60 22 @text \"osc %d\" "
                                         "@fontsize 12 @color 0.5 0.5 0.5 1 @varname %s",
                                         i + 1, (i % 100) * 70, (i / 100) * 30, i, name.c_str());
        t_object *outer = dictionary_new();
        dictionary_appenddictionary(outer, gensym("box"), d);
        v.push_back(outer);
    }
    return v;
}

t_object *fill(const std::vector<t_object *> &dicts) {
    auto *p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    for (t_object *d : dicts) newobject_fromdictionary(p, d);
    return p;
}

void make_and_free(benchmark::State &state, bool one_name) {
    up();
    const int n = static_cast<int>(state.range(0));
    const std::vector<t_object *> dicts = dictionaries(n, one_name);
    for (auto _ : state) {
        t_object *p = fill(dicts);
        object_free(p);
        loadbang_clearqueue();
    }
    for (t_object *d : dicts) object_free(d);
    state.counters["per_box"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_BoxMakeAndFree(benchmark::State &state) { make_and_free(state, false); }
BENCHMARK(BM_BoxMakeAndFree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BoxMakeAndFreeOneName(benchmark::State &state) { make_and_free(state, true); }
BENCHMARK(BM_BoxMakeAndFreeOneName)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BoxSavePatcher(benchmark::State &state) {
    up();
    const int n = static_cast<int>(state.range(0));
    const std::vector<t_object *> dicts = dictionaries(n);
    t_object *p = fill(dicts);
    for (auto _ : state) {
        t_object *d = dictionary_new();
        jpatcher_appendtodictionary(p, d);
        object_free(d);
    }
    object_free(p);
    loadbang_clearqueue();
    for (t_object *d : dicts) object_free(d);
    state.counters["per_box"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BoxSavePatcher)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Pasting a patcher's saved boxes into the patcher itself: every id and
// scripting name clashes, so each box is renamed and the change logged.
void BM_BoxPasteIntoItself(benchmark::State &state) {
    up();
    const int n = static_cast<int>(state.range(0));
    const std::vector<t_object *> dicts = dictionaries(n);
    t_object *saved = dictionary_new();
    {
        t_object *p = fill(dicts);
        jpatcher_appendtodictionary(p, saved);
        object_free(p);
    }
    for (auto _ : state) {
        state.PauseTiming();
        t_object *p = fill(dicts);
        state.ResumeTiming();
        jpatcher_pastefromdictionary(p, saved);
        state.PauseTiming();
        object_free(p);
        loadbang_clearqueue();
        state.ResumeTiming();
    }
    object_free(saved);
    for (t_object *d : dicts) object_free(d);
    state.counters["per_box"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BoxPasteIntoItself)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
