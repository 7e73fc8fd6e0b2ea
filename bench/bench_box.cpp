// Boxes: making 1,000 and 10,000 boxes of a text box class from their box
// dictionaries in one patcher and freeing them ("per_box" should stay flat
// as the count grows), the same with every box asking for one scripting
// name (each then takes the first free "[n]" suffix), and saving such a
// patcher's boxes as box dictionaries.
#include <benchmark/benchmark.h>

#include "zam/zam.h"
#include "tests/box_test_support.h"

#include <string>
#include <vector>

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
};

// A text box that is its own object (only jbox_new reads its dictionary).
using Box = boxtest::SelfBox<JBOX_FLAG_TEXTATOMS, 0, 0, false>;

void up() {
    static Kernel kernel;
    if (Box::cls()) return;
    class_register(gensym("box"), Box::setup("bench_box", JBOX_FLAG_COLOR | JBOX_FLAG_FONTATTR));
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
