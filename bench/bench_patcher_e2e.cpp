// A patcher file of 1,000 "+ 1" object boxes in a chain, driven by a
// counter loop ("r" into "i", whose output goes through "+ 1" back into its
// own right inlet and on into the chain), opened through the loader and run.
//
// BM_LoadChainPatcher: opening the file (read, parsed, every box made from
// its text through the "#N" registry, cords joined), in milliseconds; the
// patcher is freed outside the timing.  Counter "boxes".
//
// BM_RunChainPatcher: one bang sent to the receive, which counts once and
// runs the whole chain into a sink; "ns_per_hop" is the time per patch cord
// crossed ("hops" a tick), "heapallocs" every malloc, calloc and realloc
// made while running (stays 0), and "x_plain" the ratio to BM_RefChain, the
// same adds through a chain of plain function pointers.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "heap_count.h"
#include "tests/support/private_folder.h"

namespace {

constexpr int kChain = 1000;
// Cords crossed by one tick: receive to counter, counter to its "+ 1" and
// back, counter into the chain, along the chain, chain into the sink.
constexpr int kHops = 4 + (kChain - 1) + 1;

// The sink at the end of the chain: keeps the last number.
struct Sink {
    t_object ob;
};
t_class *s_sink = nullptr;
t_atom_long g_sink_last = -1;

void *sink_new(t_symbol *, long, t_atom *) { return object_alloc(s_sink); }
void sink_int(Sink *, t_atom_long n) { g_sink_last = n; }

std::string box(int id, const char *text, int x, int y) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "\t\t\t{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-%d\", \"text\" : \"%s\", "
                  "\"patching_rect\" : [ %d.0, %d.0, 50.0, 22.0 ] } }",
                  id, text, x, y);
    return buf;
}

std::string line(int from, int outlet, int to, int inlet) {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "\t\t\t{ \"patchline\" : { \"source\" : [ \"obj-%d\", %d ], \"destination\" : [ \"obj-%d\", %d ] } }",
                  from, outlet, to, inlet);
    return buf;
}

// obj-0 receive, obj-1 counter, obj-2 its "+ 1", obj-3 ... the chain, then
// the sink.
std::string chain_patcher() {
    std::vector<std::string> boxes, lines;
    boxes.push_back(box(0, "r e2e_bench_tick", 20, 20));
    boxes.push_back(box(1, "i", 20, 60));
    boxes.push_back(box(2, "+ 1", 90, 60));
    lines.push_back(line(0, 0, 1, 0));
    lines.push_back(line(1, 0, 2, 0));
    lines.push_back(line(2, 0, 1, 1));
    for (int i = 0; i < kChain; i++) {
        const int id = 3 + i;
        boxes.push_back(box(id, "+ 1", 20 + 60 * (i % 20), 100 + 30 * (i / 20)));
        lines.push_back(line(i == 0 ? 1 : id - 1, 0, id, 0));
    }
    const int sink = 3 + kChain;
    boxes.push_back(box(sink, "e2e_bench_sink", 20, 100 + 30 * (kChain / 20 + 1)));
    lines.push_back(line(sink - 1, 0, sink, 0));
    std::string text = "{\n\t\"patcher\" : {\n\t\t\"fileversion\" : 1,\n\t\t\"boxes\" : [\n";
    for (size_t i = 0; i < boxes.size(); i++) text += boxes[i] + (i + 1 < boxes.size() ? ",\n" : "\n");
    text += "\t\t],\n\t\t\"lines\" : [\n";
    for (size_t i = 0; i < lines.size(); i++) text += lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
    text += "\t\t]\n\t}\n}\n";
    return text;
}

// The file, written once into a folder of its own.
struct File {
    std::string folder;
    short path = 0;
    const char *name = "e2e_bench_chain.zampat";
};

const File &file() {
    static File f = [] {
        zam_startup();
        s_sink = class_new("e2e_bench_sink", as_method(sink_new), nullptr, sizeof(Sink), nullptr, A_GIMME, 0);
        class_addmethod(s_sink, as_method(sink_int), "int", A_LONG, 0);
        class_register(gensym("box"), s_sink);
        File out;
        out.folder = zamtest::private_folder("zam_bench_e2e_");
        if (out.folder.empty()) std::abort();
        const std::string text = chain_patcher();
        FILE *fp = std::fopen((out.folder + "/" + out.name).c_str(), "wb");
        if (!fp) std::abort();
        std::fwrite(text.data(), 1, text.size(), fp);
        std::fclose(fp);
        t_fsref ref;
        std::snprintf(ref.fsr_name, sizeof ref.fsr_name, "%s", out.folder.c_str());
        out.path = path_fromfsref(&ref);
        std::atexit([] {
            const File &g = file();
            unlink((g.folder + "/" + g.name).c_str());
            rmdir(g.folder.c_str());
        });
        return out;
    }();
    return f;
}

t_object *open_chain() {
    const File &f = file();
    return static_cast<t_object *>(fileload(f.name, f.path));
}

void BM_LoadChainPatcher(benchmark::State &state) {
    double boxes = 0;
    for (auto _ : state) {
        t_object *p = open_chain();
        state.PauseTiming();
        if (!p) {
            state.SkipWithError("the patcher did not load");
            break;
        }
        boxes = static_cast<double>(jpatcher_getboxcount(p));
        object_free(p);
        state.ResumeTiming();
    }
    state.counters["boxes"] = boxes;
}

// ---- The reference: the same adds through plain function pointers ----

struct RefHop {
    void (*fn)(RefHop *, t_atom_long);
    RefHop *next;
    t_atom_long last;
};

void ref_add(RefHop *x, t_atom_long n) {
    x->last = n;
    if (x->next) x->next->fn(x->next, static_cast<t_atom_long>(static_cast<t_atom_ulong>(n) + 1u));
}

// kHops + 1 nodes: kHops calls from the first to the last.
std::vector<RefHop> ref_chain() {
    std::vector<RefHop> hops(kHops + 1);
    for (size_t i = 0; i < hops.size(); i++) hops[i] = {ref_add, i + 1 < hops.size() ? &hops[i + 1] : nullptr, 0};
    return hops;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds per hop of the plain chain, measured once.
double plain_seconds_per_hop() {
    static const double s = [] {
        std::vector<RefHop> hops = ref_chain();
        constexpr int kRounds = 20000;
        const auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < kRounds; r++) {
            hops[0].fn(&hops[0], r);
            benchmark::DoNotOptimize(hops.back().last);
        }
        return seconds_since(t0) / (static_cast<double>(kRounds) * kHops);
    }();
    return s;
}

void BM_RefChain(benchmark::State &state) {
    std::vector<RefHop> hops = ref_chain();
    t_atom_long n = 0;
    for (auto _ : state) {
        hops[0].fn(&hops[0], n++);
        benchmark::DoNotOptimize(hops.back().last);
    }
    state.counters["ns_per_hop"] = benchmark::Counter(static_cast<double>(state.iterations()) * kHops,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RunChainPatcher(benchmark::State &state) {
    t_object *p = open_chain();
    if (!p) {
        state.SkipWithError("the patcher did not load");
        return;
    }
    t_atom a;
    atom_setsym(&a, gensym("e2e_bench_tick"));
    auto *sender = static_cast<t_object *>(typedmess(gensym("#N")->s_thing, gensym("s"), 1, &a));
    if (!sender) {
        object_free(p);
        state.SkipWithError("no send object");
        return;
    }
    static t_symbol *const s_bang = gensym("bang");
    g_sink_last = -1;
    typedmess(sender, s_bang, 0, nullptr); // warms the path: counter 0 gives 1000
    const bool first_ok = g_sink_last == kChain;
    const double plain = plain_seconds_per_hop();
    const unsigned long heap_before = t_heap_allocs;
    t_atom_long ticks = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        typedmess(sender, s_bang, 0, nullptr);
        ticks++;
    }
    const double elapsed = seconds_since(t0);
    const unsigned long heap = t_heap_allocs - heap_before;
    const bool last_ok = g_sink_last == ticks + kChain;
    freeobject(sender);
    object_free(p);
    if (!first_ok || !last_ok) {
        state.SkipWithError("the chain computed a wrong number");
        return;
    }
    const double hops = static_cast<double>(state.iterations()) * kHops;
    state.counters["hops"] = kHops;
    state.counters["heapallocs"] = static_cast<double>(heap);
    state.counters["ns_per_hop"] = benchmark::Counter(hops, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (plain > 0 && hops > 0) state.counters["x_plain"] = (elapsed / hops) / plain;
}

} // namespace

BENCHMARK(BM_LoadChainPatcher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunChainPatcher)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefChain)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
