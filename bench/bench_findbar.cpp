// The find bar's search over a patcher tree of 10,100 boxes: 100 boxes in
// the top patcher, 100 of them subpatchers of 100 boxes each, every tenth
// box's text "+ 2" (the others "+ 1").  A view without a window, with a
// frame whose find bar the search reads.
//
// BM_FindSearch/text: one search run by the view's queue element (the
// patcher's "find" over the whole tree, the labels written).  Counters:
// matches here and subpatchers with matches; reference_ratio is how many
// times the time of a plain lower-cased substring test over the same
// 10,100 strings (kept in a vector) one search takes.
//
// BM_TypeTenCharacters: ten characters typed quickly, each a change of
// the field's text that tells the view, then the queue runs once, as the
// main loop would after a burst of typing.  Counter searches_per_burst:
// searches run for the ten changes (1 when the queue element coalesces).
#include <benchmark/benchmark.h>

#include "editor_bench_support.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/frame/patcherframe.h"
#include "zam/zam.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

namespace {

using editor_bench::setup;

std::string boxes_json(int n, int subs) {
    std::string s = "\"boxes\" : [ ";
    for (int i = 0; i < n; i++) {
        s += std::string(i ? ", " : "") + "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-" +
             std::to_string(i + 1) + "\", \"patching_rect\" : [ " + std::to_string(20 + (i % 10) * 90) + ", " +
             std::to_string(20 + (i / 10) * 40) + ", 60, 22 ], ";
        if (i < subs)
            s += "\"text\" : \"p sub" + std::to_string(i) + "\", \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, "
                 "0.0, 400.0, 300.0 ], " + boxes_json(n, 0) + ", \"lines\" : [ ] } } }";
        else
            s += std::string("\"text\" : \"") + (i % 10 == 0 ? "+ 2" : "+ 1") + "\" } }";
    }
    return s + " ]";
}

struct Tree {
    t_object *patcher = nullptr, *view = nullptr;
    zam_editor::t_patcherview *x = nullptr;
    std::vector<std::string> texts;
};

Tree &tree() {
    static Tree t;
    if (t.patcher) return t;
    setup();
    const std::string s = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 900.0, 600.0 ], \"locked\" : 0, " +
                          boxes_json(100, 100) + ", \"lines\" : [ ] } }";
    t.patcher = static_cast<t_object *>(lowload_jpatcher_frombuffer(s.c_str(), static_cast<t_atom_long>(s.size())));
    t.view = editor_bench::make_view(t.patcher);
    t.x = zam_editor::view_of(t.view);
    if (t.x && !t.x->frame) t.x->frame = new zam_editor::PatcherFrameComponent(t.x);
    t.x->frame->setSize(900, 600);
    for (int i = 0; i < 100; i++) {
        t.texts.push_back("p sub" + std::to_string(i));
        for (int k = 0; k < 100; k++) t.texts.push_back(k % 10 == 0 ? "+ 2" : "+ 1");
    }
    editor_bench::settle();
    return t;
}

void set_text(Tree &t, const char *text) {
    object_method(t.view, gensym("setfindtext"), const_cast<char *>(text));
}

// Lower-cased substring tests over the same texts, ms per pass.
double reference_ms(const std::vector<std::string> &texts, std::string needle) {
    std::transform(needle.begin(), needle.end(), needle.begin(), [](unsigned char c) { return std::tolower(c); });
    const int reps = 20;
    size_t found = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; r++)
        for (const std::string &s : texts) {
            std::string l = s;
            std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
            found += l.find(needle) != std::string::npos;
        }
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(found);
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / reps;
}

void BM_FindSearch(benchmark::State &state) {
    Tree &t = tree();
    const char *text = state.range(0) == 0 ? "+ 2" : "sub1";
    set_text(t, text);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        object_method(t.view, gensym("updatefind"));
        for (int i = 0; i < 3; i++) sched_dequeue();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["matches_here"] = static_cast<double>(t.x->findcount);
    state.counters["subpatchers_with_matches"] = static_cast<double>(t.x->findsubcount);
    const double ref = reference_ms(t.texts, text);
    const double ours = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
    state.counters["reference_ratio"] = ref > 0 ? ours / ref : 0;
    state.SetLabel(text);
}
BENCHMARK(BM_FindSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TypeTenCharacters(benchmark::State &state) {
    Tree &t = tree();
    const char *typed = "sub12345+9";
    const t_atom_long before = zam_editor::view_find_searches();
    for (auto _ : state) {
        std::string text;
        for (int i = 0; i < 10; i++) {
            text += typed[i];
            set_text(t, text.c_str());
            object_method(t.view, gensym("findtextchanged"));
        }
        for (int i = 0; i < 3; i++) sched_dequeue();
    }
    const double searches = static_cast<double>(zam_editor::view_find_searches() - before);
    state.counters["searches_per_burst"] = state.iterations() ? searches / static_cast<double>(state.iterations()) : 0;
}
BENCHMARK(BM_TypeTenCharacters)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
