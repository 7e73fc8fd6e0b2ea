// Dispatch and join of an empty job split over 1 to 64 workers, on the low
// pool and on a task's own pool, against starting and joining that many
// std::threads for the same empty job.
#include <benchmark/benchmark.h>

#include "zam/zam.h"
#include "zam/zam_parallel.h"

#include <thread>
#include <vector>

namespace {

void ensure_kernel() {
    static bool up = [] {
        zam_startup();
        return true;
    }();
    (void)up;
}

void empty_worker(t_sysparallel_worker *w) { benchmark::DoNotOptimize(w->id); }

void run_task(benchmark::State &state, char priority) {
    ensure_kernel();
    t_sysparallel_task *t = sysparallel_task_new(nullptr, as_method(empty_worker), static_cast<t_atom_long>(state.range(0)));
    t->priority = priority;
    sysparallel_task_execute(t); // start the pool's threads outside the timing
    for (auto _ : state) benchmark::DoNotOptimize(sysparallel_task_execute(t));
    state.counters["workers"] = static_cast<double>(t->workercount);
    object_free(t);
}

void BM_ExecuteLowPool(benchmark::State &state) { run_task(state, SYSPARALLEL_PRIORITY_LOW); }
void BM_ExecuteOwnPool(benchmark::State &state) {
    run_task(state, static_cast<char>(SYSPARALLEL_PRIORITY_TASK_LOCAL));
}

void BM_ReferenceSpawnJoinThreads(benchmark::State &state) {
    const long n = static_cast<long>(state.range(0));
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(n));
    for (auto _ : state) {
        for (long i = 0; i + 1 < n; ++i) threads.emplace_back([i] { benchmark::DoNotOptimize(i); });
        benchmark::DoNotOptimize(n);
        for (auto &t : threads) t.join();
        threads.clear();
    }
}

} // namespace

BENCHMARK(BM_ExecuteLowPool)->RangeMultiplier(2)->Range(1, 64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ExecuteOwnPool)->RangeMultiplier(2)->Range(1, 64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReferenceSpawnJoinThreads)
    ->RangeMultiplier(2)
    ->Range(1, 64)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_MAIN();
