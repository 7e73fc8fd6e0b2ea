// Messages through a watched cord against the same messages through an
// unwatched one, sent on the scheduler thread (a clock fired by the timer
// in overdrive).  Each iteration sends one batch through each connection
// and times both where they are sent.
//
// Counters: "unwatched_per_s" and "watched_per_s", messages a second
// through each; "ratio", watched over unwatched (1 means watching costs
// nothing); "heapallocs", heap allocations made on the scheduler thread
// while sending through the watched cord (stays 0).  The benchmark's own
// time is the watched batches'.
#include <benchmark/benchmark.h>

#include "zam/zam.h"
#include "zam/zam_wiretap.h"

#include "heap_count.h"
#include "kernel_bench_main.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Node {
    t_object ob;
    void *out;
    t_atom_long seen;
};

void *node_int(Node *x, t_atom_long) {
    x->seen++;
    return nullptr;
}
void *node_list(Node *x, t_symbol *, long, t_atom *) {
    x->seen++;
    return nullptr;
}

t_messlist *node_class() {
    static t_messlist *m = [] {
        t_messlist *ml = nullptr;
        c_setup(nullptr, gensym("bench_wiretap_node"), 0, nullptr);
        c_new(gensym("bench_wiretap_node"), nullptr, sizeof(Node), 0, 0);
        addint(as_method(node_int));
        addlist(as_method(node_list));
        c_install(&ml);
        return ml;
    }();
    return m;
}

constexpr int kBatch = 2000;

// One firing on the scheduler thread: a batch through each outlet.
struct Job {
    void *plain = nullptr, *watched = nullptr;
    int atoms = 1; // 1: int messages, else lists of that many atoms
    double plain_s = 0, watched_s = 0;
    unsigned long allocs = 0;
    std::atomic<bool> done{false};
};

template <typename F>
double seconds(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void send_batch(void *out, int atoms) {
    t_atom av[16];
    for (int i = 0; i < 16; i++) atom_setlong(av + i, i);
    for (int i = 0; i < kBatch; i++) {
        if (atoms == 1) outlet_int(out, i);
        else outlet_list(out, nullptr, static_cast<short>(atoms), av);
    }
}

void fire(Job *j) {
    j->plain_s = seconds([j] { send_batch(j->plain, j->atoms); });
    const unsigned long before = heap_allocs_thisthread();
    j->watched_s = seconds([j] { send_batch(j->watched, j->atoms); });
    j->allocs = heap_allocs_thisthread() - before;
    j->done.store(true, std::memory_order_release);
}

void BM_WatchedCord(benchmark::State &state) {
    auto *src_a = static_cast<Node *>(c_newobject(node_class()));
    auto *src_b = static_cast<Node *>(c_newobject(node_class()));
    auto *dst_a = static_cast<Node *>(c_newobject(node_class()));
    auto *dst_b = static_cast<Node *>(c_newobject(node_class()));
    src_a->out = outlet_new(src_a, nullptr);
    src_b->out = outlet_new(src_b, nullptr);
    outlet_add(src_a->out, dst_a);
    outlet_add(src_b->out, dst_b);
    t_object *tap =
        wiretap_new(src_b->out, &src_b->ob, &dst_b->ob, dst_b, nullptr, nullptr, 0, WIRETAP_FLAG_WATCH);

    Job job;
    job.plain = src_a->out;
    job.watched = src_b->out;
    job.atoms = static_cast<int>(state.range(0));
    t_clock *clock = clock_new(&job, as_method(fire));
    const short overdrive = sched_getoverdrive();
    sched_setoverdrive(1);
    if (!systimer_started()) systimer_start();

    double plain = 0, watched = 0;
    unsigned long allocs = 0;
    for (auto _ : state) {
        job.done.store(false);
        clock_fdelay(clock, 0);
        while (!job.done.load(std::memory_order_acquire)) std::this_thread::yield();
        plain += job.plain_s;
        watched += job.watched_s;
        allocs += job.allocs;
        state.SetIterationTime(job.watched_s);
    }
    sched_setoverdrive(overdrive);

    const double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["unwatched_per_s"] = plain > 0 ? n / plain : 0;
    state.counters["watched_per_s"] = watched > 0 ? n / watched : 0;
    state.counters["ratio"] = plain > 0 && watched > 0 ? plain / watched : 0;
    state.counters["heapallocs"] = static_cast<double>(allocs);
    state.SetItemsProcessed(static_cast<int64_t>(n));

    freeobject(reinterpret_cast<t_object *>(clock));
    object_free(tap);
    for (Node *x : {src_a, src_b, dst_a, dst_b}) freeobject(&x->ob);
}
BENCHMARK(BM_WatchedCord)->Arg(1)->Arg(4)->Arg(16)->UseManualTime();

} // namespace

int main(int argc, char **argv) { return run_benchmarks_in_kernel(argc, argv); }
