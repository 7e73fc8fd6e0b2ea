// gensym: names that exist (static and made at run time), names made for
// the first time, and both with eight threads at once.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

// Run-time names that exist before any timing starts.  The hash reads only
// the first 8 bytes, so the names differ there as most real names do.
const std::vector<std::string> &existing_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (int i = 0; i < 1024; i++) {
            v.push_back(std::to_string(i) + "_bench_existing");
            gensym(v.back().c_str());
        }
        return v;
    }();
    return names;
}

// Names never interned before, made in batches outside the timed region.
std::atomic<long> g_fresh_serial{0};
void fill_fresh(std::vector<std::string> &batch, int thread) {
    batch.clear();
    for (int i = 0; i < 4096; i++) {
        batch.push_back(std::to_string(g_fresh_serial.fetch_add(1, std::memory_order_relaxed)) + "_" +
                        std::to_string(thread) + "_bench_new");
    }
}

void BM_GensymStatic(benchmark::State &state) {
    const char *names[] = {"int", "bang", "float", "list", "set", "anything", "symbol", "loadbang"};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gensym(names[i++ & 7]));
    }
}
BENCHMARK(BM_GensymStatic);
BENCHMARK(BM_GensymStatic)->Threads(8);

void BM_GensymExisting(benchmark::State &state) {
    const auto &names = existing_names();
    size_t i = static_cast<size_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gensym(names[i++ & 1023].c_str()));
    }
}
BENCHMARK(BM_GensymExisting);
BENCHMARK(BM_GensymExisting)->Threads(8);

void BM_GensymNew(benchmark::State &state) {
    std::vector<std::string> batch;
    fill_fresh(batch, state.thread_index());
    size_t i = 0;
    for (auto _ : state) {
        if (i == batch.size()) {
            state.PauseTiming();
            fill_fresh(batch, state.thread_index());
            i = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(gensym(batch[i++].c_str()));
    }
}
// A fixed count keeps the table's size, and so the cost of a miss, the same
// from run to run.
BENCHMARK(BM_GensymNew)->Iterations(200000);
BENCHMARK(BM_GensymNew)->Threads(8)->Iterations(50000);

} // namespace

int main(int argc, char **argv) {
    if (zam_startup() != 0) return 1;
    existing_names();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zam_shutdown();
    return 0;
}
