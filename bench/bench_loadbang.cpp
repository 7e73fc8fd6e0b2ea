// Walking patcher trees.
//
// BM_LoadbangTree/N: a tree of N subpatchers (a top patcher holding N/10
// group subpatchers, each holding 9 more) with one "loadbang" box each,
// joined to a counting sink; one loadbang_patcher over the whole tree (a
// new main-thread tick each time, outside the timing).  "ns_per_loadbang"
// is the time per loadbang object fired; it should stay flat as N grows.
//
// BM_IterateBoxes/N: jpatcher_iterate with descent over N boxes spread over
// 100 subpatchers; "ns_per_box" is the time per box visited.
#include <benchmark/benchmark.h>

#include "zam/zam.h"
#include "zam/zam_jpatcher_tree.h"
#include "zam/zam_loader_patcher.h"

#include <cstdlib>
#include <string>

namespace {

struct Sink {
    t_object ob;
};
t_class *s_sink = nullptr;
long g_bangs = 0;

void *sink_new(t_symbol *, long, t_atom *) { return object_alloc(s_sink); }
void sink_bang(Sink *) { g_bangs++; }

void setup() {
    static bool done = [] {
        zam_startup();
        s_sink = class_new("lb_bench_sink", as_method(sink_new), nullptr, sizeof(Sink), nullptr, A_GIMME, 0);
        class_addmethod(s_sink, as_method(sink_bang), "bang", 0);
        class_register(gensym("box"), s_sink);
        return true;
    }();
    (void)done;
}

std::string box(int id, const std::string &text, const std::string &sub = "") {
    std::string s = "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-" + std::to_string(id) + "\", \"text\" : \"" +
                    text + "\", \"patching_rect\" : [ 10.0, " + std::to_string(10 + id * 30) + ".0, 80.0, 22.0 ]";
    if (!sub.empty()) s += ", \"patcher\" : " + sub;
    return s + " } }";
}

std::string patcher(const std::string &boxes, const std::string &lines) {
    return "{ \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 400.0, 300.0 ], \"boxes\" : [ " + boxes +
           " ], \"lines\" : [ " + lines + " ] }";
}

// A patcher with a loadbang into a sink, then the extra boxes.
std::string banging(const std::string &extra) {
    std::string boxes = box(1, "loadbang") + ", " + box(2, "lb_bench_sink");
    if (!extra.empty()) boxes += ", " + extra;
    return patcher(boxes, "{ \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } }");
}

t_object *load(const std::string &patcher_text) {
    const std::string file = "{ \"patcher\" : " + patcher_text + " }";
    auto *p = static_cast<t_object *>(lowload_jpatcher_frombuffer(file.c_str(), static_cast<t_atom_long>(file.size())));
    if (!p) std::abort();
    return p;
}

void BM_LoadbangTree(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    const int groups = n / 10;
    std::string top;
    for (int g = 0; g < groups; g++) {
        std::string leaves;
        for (int l = 0; l < 9; l++) leaves += (l ? ", " : "") + box(10 + l, "p leaf", banging(""));
        top += (g ? ", " : "") + box(10 + g, "p group", banging(leaves));
    }
    t_object *p = load(banging(top));
    const long fired = groups * 10 + 1;
    long total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        zam_tick();
        g_bangs = 0;
        state.ResumeTiming();
        loadbang_patcher(p);
        total += g_bangs;
    }
    object_free(p);
    if (total != fired * static_cast<long>(state.iterations())) {
        state.SkipWithError("not every loadbang fired once");
        return;
    }
    state.counters["loadbangs"] = static_cast<double>(fired);
    state.counters["ns_per_loadbang"] = benchmark::Counter(static_cast<double>(total),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

short count_box(void *data, t_object *) {
    ++*static_cast<long *>(data);
    return 0;
}

void BM_IterateBoxes(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    const int per = n / 100 - 1;
    std::string top;
    for (int s = 0; s < 100; s++) {
        std::string inner;
        for (int b = 0; b < per; b++) inner += (b ? ", " : "") + box(b + 1, "lb_bench_sink");
        top += (s ? ", " : "") + box(s + 1, "p sub", patcher(inner, ""));
    }
    t_object *p = load(patcher(top, ""));
    long visited = 0;
    for (auto _ : state) {
        long count = 0;
        jpatcher_iterate(p, count_box, &count, JPATCHER_ITERATE_DESCEND, nullptr);
        visited += count;
        benchmark::DoNotOptimize(count);
    }
    object_free(p);
    if (visited != static_cast<long>(n) * static_cast<long>(state.iterations())) {
        state.SkipWithError("a box was missed");
        return;
    }
    state.counters["boxes"] = n;
    state.counters["ns_per_box"] =
        benchmark::Counter(static_cast<double>(visited), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_LoadbangTree)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IterateBoxes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
