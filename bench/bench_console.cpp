// The console's speed: the cost of one post (p50 and p99) from 1, 4 and 16
// threads with the mirror off and on, beside a mutex-guarded copy into a
// vector of strings (the least a locked queue of texts costs); one drain
// pass of 10,000 queued lines into the table box; a sustained 5,000 lines
// per second for 60 simulated seconds (the drain's time per 200 ms tick
// and the memory per row); clearing 50,000 selected rows of 100,000 in one
// sweep; and the export of 100,000 rows.
#include <benchmark/benchmark.h>

#include "zam/zam.h"
#include "zam/zam_console.h"
#include "jpatcherlib/console/console_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zam_console;

namespace {

using Clock = std::chrono::steady_clock;

t_symbol *S(const char *s) { return gensym(s); }

// Drains into nothing: only the queue and the gathering are measured.
void *null_add(void *, t_object *, t_symbol *, const char *, long) { return nullptr; }
void null_append(void *, void *, const char *) {}
void null_flush(void *, long) {}
const ViewerOps g_null{null_add, null_append, null_flush, nullptr};

double pct(std::vector<double> &v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// ns per post from state.range(0) threads; range(1) the mirror.
void BM_Post(benchmark::State &state) {
    const int threads = static_cast<int>(state.range(0));
    g_zam_mirrortoconsole = static_cast<char>(state.range(1));
    // The mirrored text goes to /dev/null meanwhile.
    int saved = -1;
    if (state.range(1)) {
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    destroy();
    set_viewer_ops(&g_null);
    create();
    // Every thread's posts together fit in the queue.
    const int per = std::min(2000, 9600 / threads);
    std::vector<double> all, ref_all;
    for (auto _ : state) {
        std::vector<std::vector<double>> lat(static_cast<size_t>(threads));
        auto t0 = Clock::now();
        std::vector<std::thread> ts;
        for (int t = 0; t < threads; t++)
            ts.emplace_back([&, t] {
                auto &l = lat[static_cast<size_t>(t)];
                l.reserve(static_cast<size_t>(per));
                for (int i = 0; i < per; i++) {
                    auto a = Clock::now();
                    object_poststring(nullptr, 0, 7, "a line of a typical length from a print box: 42");
                    l.push_back(std::chrono::duration<double, std::nano>(Clock::now() - a).count());
                }
            });
        for (auto &t : ts) t.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        for (auto &l : lat) all.insert(all.end(), l.begin(), l.end());
        drain_now();
        drain_now();
        // The reference: the same posts copied into a vector under a mutex.
        std::mutex m;
        std::vector<std::string> q;
        q.reserve(kRingSize);
        std::vector<std::vector<double>> rl(static_cast<size_t>(threads));
        ts.clear();
        for (int t = 0; t < threads; t++)
            ts.emplace_back([&, t] {
                auto &l = rl[static_cast<size_t>(t)];
                for (int i = 0; i < per; i++) {
                    auto a = Clock::now();
                    {
                        std::lock_guard<std::mutex> g(m);
                        q.emplace_back("a line of a typical length from a print box: 42");
                    }
                    l.push_back(std::chrono::duration<double, std::nano>(Clock::now() - a).count());
                }
            });
        for (auto &t : ts) t.join();
        for (auto &l : rl) ref_all.insert(ref_all.end(), l.begin(), l.end());
    }
    const double p50 = pct(all, 0.5), p99 = pct(all, 0.99);
    state.counters["ns_p50"] = p50;
    state.counters["ns_p99"] = p99;
    const double r50 = pct(ref_all, 0.5);
    state.counters["ref_ns_p50"] = r50;
    state.counters["p50_vs_ref"] = r50 > 0 ? p50 / r50 : 0;
    destroy();
    set_viewer_ops(nullptr);
    g_zam_mirrortoconsole = 0;
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
}
BENCHMARK(BM_Post)->Args({1, 0})->Args({4, 0})->Args({16, 0})->Args({1, 1})->Args({4, 1})->Args({16, 1})
    ->UseManualTime()->Iterations(3);

// A patcher (no window) with the table box as the console's table.
struct Table {
    t_object *patcher = nullptr;
    t_object *box = nullptr;
    Table() {
        t_dictionary *d = dictionary_sprintf("@defrect 0 0 400 300");
        t_atom a;
        atom_setobj(&a, d);
        patcher = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a));
        object_free(d);
        box = newobject_sprintf(patcher, "@zamclass zamviewer @patching_rect 0 0 400 300");
    }
    ~Table() { object_free(patcher); }
    t_zamviewer *v() { return reinterpret_cast<t_zamviewer *>(box); }
};

// One drain pass of 10,000 queued lines into the table box: how long the
// main thread is held.
void BM_DrainPass(benchmark::State &state) {
    destroy();
    create();
    for (auto _ : state) {
        state.PauseTiming();
        Table t;
        set_console_viewer(t.box);
        for (uint32_t i = 0; i < kRingSize; i++) object_poststring(nullptr, 0, 7, "a queued line");
        state.ResumeTiming();
        drain_now();
        state.PauseTiming();
        set_console_viewer(nullptr);
        state.ResumeTiming();
    }
    state.counters["rows_per_pass"] = kDrainMax;
    destroy();
}
BENCHMARK(BM_DrainPass)->Unit(benchmark::kMillisecond)->Iterations(5);

// 5,000 lines per second for 60 s of scheduler time: 1,000 lines per
// 200 ms tick, each tick drained; the drain's time per tick and the heap
// per row.
double g_now = 0;
double fake_now() { return g_now; }
void BM_Sustained(benchmark::State &state) {
    destroy();
    set_clock_source(&fake_now);
    create();
    std::vector<double> ticks;
    size_t rows = 0;
    double bytes = 0;
    for (auto _ : state) {
        Table t;
        set_console_viewer(t.box);
        const size_t before = mallinfo2().uordblks;
        for (int tick = 0; tick < 300; tick++) {
            g_now += 200;
            for (int i = 0; i < 1000; i++) object_poststring(nullptr, 0, 7, "a steady line of console output 12345");
            auto a = Clock::now();
            drain_now();
            ticks.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
        }
        rows = static_cast<size_t>(jdataview_getnumrows(t.v()->dv));
        bytes = static_cast<double>(mallinfo2().uordblks - before);
        set_console_viewer(nullptr);
    }
    state.counters["tick_us_p50"] = pct(ticks, 0.5);
    state.counters["tick_us_max"] = pct(ticks, 1.0);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["bytes_per_row"] = rows ? bytes / static_cast<double>(rows) : 0;
    destroy();
    set_clock_source(nullptr);
}
BENCHMARK(BM_Sustained)->Unit(benchmark::kMillisecond)->Iterations(1);

// "clr" of 50,000 selected rows of 100,000: one sweep of the table and of
// the row list.
void BM_ClearHalf(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        Table t;
        std::vector<t_postrow *> half;
        for (int i = 0; i < 100000; i++) {
            auto *r = static_cast<t_postrow *>(zamviewer_addrow(t.box, nullptr, S(""), "row", 0));
            if (i % 2) half.push_back(r);
        }
        zamviewer_flushrows(t.box, 1);
        state.ResumeTiming();
        zamviewer_deleterows(t.v(), static_cast<long>(half.size()), half.data());
        state.PauseTiming();
        benchmark::DoNotOptimize(jdataview_getnumrows(t.v()->dv));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClearHalf)->Unit(benchmark::kMillisecond)->Iterations(3);

// Export of 100,000 rows, beside writing the same text with stdio.
void BM_Export(benchmark::State &state) {
    destroy();
    t_object *console = create();
    Table t;
    for (int i = 0; i < 100000; i++) zamviewer_addrow(t.box, nullptr, S("print"), "an exported line of text", 0);
    zamviewer_flushrows(t.box, 1);
    set_console_viewer(t.box);
    char folder[] = "/tmp/zam_bench_console_XXXXXX";
    if (!mkdtemp(folder)) return;
    t_fsref ref;
    std::snprintf(ref.fsr_name, sizeof ref.fsr_name, "%s", folder);
    const short path = path_fromfsref(&ref);
    double ours = 0, reference = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        object_method(console, S("saveto"), S("out.txt"), reinterpret_cast<void *>(static_cast<t_ptr_int>(path)),
                      nullptr);
        ours += std::chrono::duration<double>(Clock::now() - a).count();
        a = Clock::now();
        std::string text;
        for (int i = 0; i < 100000; i++) text += "print: an exported line of text\r";
        std::string file = std::string(folder) + "/ref.txt";
        if (FILE *f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        reference += std::chrono::duration<double>(Clock::now() - a).count();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - a).count());
    }
    state.counters["export_ms"] = ours * 1e3 / static_cast<double>(state.iterations());
    state.counters["vs_stdio"] = reference > 0 ? ours / reference : 0;
    set_console_viewer(nullptr);
    destroy();
    path_deletefolder(path, nullptr);
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    if (zam_startup() != 0) return 1;
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    zam_shutdown();
    return 0;
}
