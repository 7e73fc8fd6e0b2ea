// gensym: names that exist (static and made at run time, with and without
// a long shared prefix), names made for the first time, and both with eight
// threads at once.  The same look-ups in a std::unordered_map from name to
// symbol run beside them as the reference.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Run-time names that exist before any timing starts: names that differ at
// their start, and names that differ only after a long common prefix.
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
const std::vector<std::string> &prefixed_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (int i = 0; i < 1024; i++) {
            v.push_back("voice_param_bench_shared_prefix_" + std::to_string(i));
            gensym(v.back().c_str());
        }
        return v;
    }();
    return names;
}

// The reference: the same names in a hash map keyed by their text, looked up
// from the caller's C string as gensym is.
using RefMap = std::unordered_map<std::string, t_symbol *>;
const RefMap &reference_map(const std::vector<std::string> &names) {
    static std::unordered_map<const void *, RefMap> maps;
    RefMap &m = maps[&names];
    if (m.empty()) {
        for (const auto &n : names) m.emplace(n, gensym(n.c_str()));
    }
    return m;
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

const std::vector<std::string> &names_of(int set) { return set ? prefixed_names() : existing_names(); }

// Argument 0: names that differ at their start; 1: a long shared prefix.
void BM_GensymExisting(benchmark::State &state) {
    const auto &names = names_of(static_cast<int>(state.range(0)));
    size_t i = static_cast<size_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gensym(names[i++ & 1023].c_str()));
    }
}
BENCHMARK(BM_GensymExisting)->Arg(0)->Arg(1);
BENCHMARK(BM_GensymExisting)->Arg(0)->Arg(1)->Threads(8);

void BM_RefUnorderedMapExisting(benchmark::State &state) {
    const auto &names = names_of(static_cast<int>(state.range(0)));
    const RefMap &map = reference_map(names);
    size_t i = static_cast<size_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        // std::string from the C string, as a caller holding only a char *
        // must; short names stay in the string's own buffer.
        auto it = map.find(std::string(names[i++ & 1023].c_str()));
        benchmark::DoNotOptimize(it->second);
    }
}
BENCHMARK(BM_RefUnorderedMapExisting)->Arg(0)->Arg(1);
BENCHMARK(BM_RefUnorderedMapExisting)->Arg(0)->Arg(1)->Threads(8);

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
    prefixed_names();
    reference_map(existing_names());
    reference_map(prefixed_names());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zam_shutdown();
    return 0;
}
