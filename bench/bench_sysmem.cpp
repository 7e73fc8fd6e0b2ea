// Small-block allocation against the system allocator, and a mutex pair.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <cstdlib>

namespace {

// Ties startup and shutdown to one lifetime, so the two calls are paired.
struct Kernel {
    Kernel() { zam_startup(); }
    ~Kernel() { zam_shutdown(); }
};

// The static is built on the first call and destroyed at program exit, so all benchmarks share one
// running kernel. Those using zam calls must call this first; the malloc ones need not.
void ensure_kernel() { static Kernel kernel; }

void BM_sysmem_newptr_freeptr(benchmark::State &state) {
    ensure_kernel();
    const t_ptr_size size = static_cast<t_ptr_size>(state.range(0));
    for (auto _ : state) {
        void *p = sysmem_newptr(size);
        benchmark::DoNotOptimize(p);
        sysmem_freeptr(p);
    }
}
BENCHMARK(BM_sysmem_newptr_freeptr)->Arg(64)->Arg(4000);

void BM_malloc_free(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = std::malloc(size);
        // Makes the pointer observable, so the compiler cannot drop the unused allocation and its
        // free.
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
// The sizes match those of the sysmem benchmark, so the results pair up line by line.
BENCHMARK(BM_malloc_free)->Arg(64)->Arg(4000);

// Many blocks live at once, freed in order: the free lists and the slab
// carving rather than one block bouncing in and out of its bucket.
void BM_sysmem_batch(benchmark::State &state) {
    ensure_kernel();
    const t_ptr_size size = static_cast<t_ptr_size>(state.range(0));
    void *blocks[256];
    for (auto _ : state) {
        for (void *&p : blocks) p = sysmem_newptr(size);
        benchmark::DoNotOptimize(blocks);
        for (void *p : blocks) sysmem_freeptr(p);
        // Runs once per 256 blocks inside the timed loop, so its cost counts towards the sysmem
        // figure; the malloc batch has no counterpart.
        utils_poll();
    }
    // Counting 256 items an iteration makes the rate one of allocate-and-free pairs, comparable
    // with the malloc batch.
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_sysmem_batch)->Arg(64)->Arg(4000);

void BM_malloc_batch(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    void *blocks[256];
    for (auto _ : state) {
        for (void *&p : blocks) p = std::malloc(size);
        benchmark::DoNotOptimize(blocks);
        for (void *p : blocks) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_malloc_batch)->Arg(64)->Arg(4000);

void BM_mutex_lock_unlock(benchmark::State &state) {
    ensure_kernel();
    t_systhread_mutex m = nullptr;
    // Created outside the loop and used by a single thread, so the pair is timed without
    // contention.
    systhread_mutex_new(&m, SYSTHREAD_MUTEX_NORMAL);
    for (auto _ : state) {
        systhread_mutex_lock(m);
        systhread_mutex_unlock(m);
    }
    systhread_mutex_free(m);
}
BENCHMARK(BM_mutex_lock_unlock);

void BM_critical_enter_exit(benchmark::State &state) {
    ensure_kernel();
    for (auto _ : state) {
        critical_enter(nullptr);
        critical_exit(nullptr);
    }
}
BENCHMARK(BM_critical_enter_exit);

} // namespace

BENCHMARK_MAIN();
