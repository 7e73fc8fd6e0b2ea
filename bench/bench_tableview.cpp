// The table-view model: appending a million rows to the row store,
// position and reference look-ups, deleting half of a million rows in one
// call, sorting 100,000 rows by a numeric and a text column (with the
// client's answers counted), and 10,000 whole-table redraw requests in one
// pass.  Plain std::vector, std::unordered_map and std::sort doing the same
// work run beside each as the reference; "vs_ref" is the model's time over
// the reference's.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include "jpatcherlib/tableview/indexmap_internal.h"
#include "jpatcherlib/tableview/tableview_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr size_t kMillion = 1000000;

// The chars are never read; only their addresses matter, as a million distinct row references. The
// vector is built at full size on the first call and never resized, so every address stays valid
// until the program ends.
std::vector<char> &refs() {
    static std::vector<char> r(kMillion);
    return r;
}
// Unchecked: i must be below kMillion.
void *ref(size_t i) { return &refs()[i]; }

// Both times are sums in seconds over all iterations, and items is the matching sum of items. A
// reference time of 0.15 s for 3,000,000 items gives 50 ns per item. A reference time of zero
// yields a ratio of 0 instead of a division by zero.
void finish(benchmark::State &state, double ours, double reference, double items) {
    state.counters["vs_ref"] = reference > 0 ? ours / reference : 0;
    state.counters["ref_ns_per_item"] = reference * 1e9 / items;
}

void BM_AppendMillionRows(benchmark::State &state) {
    double ours = 0, reference = 0, items = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        t_indexmap *map = indexmap_new();
        for (size_t i = 0; i < kMillion; i++) indexmap_append(map, ref(i));
        const double dt = seconds_since(t);
        // With UseManualTime this is the only time the library reports, so freeing the map and
        // running the reference stay out of the benchmark's own figure.
        state.SetIterationTime(dt);
        ours += dt;
        benchmark::DoNotOptimize(indexmap_getsize(map));
        object_free(map);
        // The reference: a vector and a hash map from reference to position.
        t = Clock::now();
        {
            std::vector<void *> rows;
            std::unordered_map<void *, size_t> pos;
            for (size_t i = 0; i < kMillion; i++) {
                rows.push_back(ref(i));
                pos.emplace(ref(i), i);
            }
            benchmark::DoNotOptimize(rows.data());
        }
        reference += seconds_since(t);
        items += kMillion;
    }
    finish(state, ours, reference, items);
    state.SetItemsProcessed(static_cast<int64_t>(items));
}
BENCHMARK(BM_AppendMillionRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Both stores are filled once, before the loop, and the timed parts only read them, so each
// iteration sees the same million rows.
void BM_LookupsBothWays(benchmark::State &state) {
    t_indexmap *map = indexmap_new();
    std::vector<void *> rows;
    std::unordered_map<void *, size_t> pos;
    for (size_t i = 0; i < kMillion; i++) {
        indexmap_append(map, ref(i));
        rows.push_back(ref(i));
        pos.emplace(ref(i), i);
    }
    std::vector<size_t> probe(4096);
    // The fixed seed gives the same 4,096 positions on every run, which keeps results comparable
    // between runs.
    std::mt19937 gen(7);
    for (auto &p : probe) p = gen() % kMillion;
    double ours = 0, reference = 0, items = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        t_atom_long sum = 0;
        for (size_t p : probe) {
            // The reference found at a position is looked up again to get the position back, so
            // one probe costs one look-up each way. The sum makes every answer count, so none of
            // the work can be dropped.
            void *r = indexmap_datafromindex(map, static_cast<t_atom_long>(p));
            t_atom_long back = 0;
            indexmap_indexfromdata(map, r, &back);
            sum += back;
        }
        benchmark::DoNotOptimize(sum);
        const double dt = seconds_since(t);
        state.SetIterationTime(dt);
        ours += dt;
        t = Clock::now();
        size_t rsum = 0;
        // The result of find is used unchecked: each probe is below kMillion, and every such row
        // was put in pos above.
        for (size_t p : probe) rsum += pos.find(rows[p])->second;
        benchmark::DoNotOptimize(rsum);
        reference += seconds_since(t);
        items += static_cast<double>(probe.size());
    }
    finish(state, ours, reference, items);
    state.SetItemsProcessed(static_cast<int64_t>(items));
    object_free(map);
}
BENCHMARK(BM_LookupsBothWays)->UseManualTime();

void BM_DeleteHalfOfAMillion(benchmark::State &state) {
    // Every even row, 500,000 in all, so the rows to delete are spread over the whole store
    // instead of forming one block.
    std::vector<void *> doomed;
    for (size_t i = 0; i < kMillion; i += 2) doomed.push_back(ref(i));
    double ours = 0, reference = 0, items = 0;
    for (auto _ : state) {
        // Deleting uses the map up, so each iteration builds a full one; the clock starts only
        // after it is filled.
        t_indexmap *map = indexmap_new();
        for (size_t i = 0; i < kMillion; i++) indexmap_append(map, ref(i));
        auto t = Clock::now();
        indexmap_delete_multi(map, static_cast<t_atom_long>(doomed.size()), doomed.data());
        const double dt = seconds_since(t);
        state.SetIterationTime(dt);
        ours += dt;
        if (indexmap_getsize(map) != static_cast<t_atom_long>(kMillion / 2)) state.SkipWithError("wrong count");
        object_free(map);
        // The reference: erase-remove over a vector, the hash map of
        // positions kept as the store keeps it.
        std::vector<void *> rows;
        std::unordered_map<void *, size_t> pos;
        for (size_t i = 0; i < kMillion; i++) {
            rows.push_back(ref(i));
            pos.emplace(ref(i), i);
        }
        t = Clock::now();
        // Building the set is part of the timed work: it makes each test in remove_if a hash
        // look-up instead of a scan of 500,000 entries.
        std::unordered_set<void *> gone(doomed.begin(), doomed.end());
        rows.erase(std::remove_if(rows.begin(), rows.end(), [&](void *r) { return gone.count(r) != 0; }), rows.end());
        for (void *r : doomed) pos.erase(r);
        // Survivors move down and need their new positions: ref(3), once at 3, is now at 1. Their
        // keys are still in pos, so this overwrites entries and inserts none.
        for (size_t i = 0; i < rows.size(); i++) pos[rows[i]] = i;
        benchmark::DoNotOptimize(rows.data());
        reference += seconds_since(t);
        items += static_cast<double>(doomed.size());
    }
    finish(state, ours, reference, items);
}
BENCHMARK(BM_DeleteHalfOfAMillion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Sorting through a client. ----

struct BenchRow {
    float value;
    char text[16];
};

struct BenchClient {
    t_object ob;
};
// Reset after the rows are added and read straight after the sort, so it covers the sort alone.
std::atomic<long> g_client_calls{0};

// Called by the model for a cell's text; the answer goes into the caller's buffer, cut to its
// size.
void *bc_text(BenchClient *, t_symbol *, BenchRow *row, char *text, t_ptr_int size) {
    g_client_calls++;
    strncpy_zero(text, row->text, static_cast<long>(size));
    return nullptr;
}
void *bc_value(BenchClient *, t_symbol *, BenchRow *row, t_atom_long *count, t_atom *argv) {
    g_client_calls++;
    atom_setfloat(argv, row->value);
    *count = 1;
    return nullptr;
}

// The static makes the class once, however many sort benchmarks ask for it, so it is registered a
// single time.
t_class *bench_client_class() {
    static t_class *c = [] {
        t_class *k = class_new("bench_tableclient", nullptr, nullptr, sizeof(BenchClient), nullptr, 0);
        class_addmethod(k, as_method(bc_text), "getcelltext", A_CANT, 0);
        class_addmethod(k, as_method(bc_value), "getcellvalue", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

long g_comparisons = 0;
t_atom_long counting_less(void *a, void *b) {
    g_comparisons++;
    return static_cast<BenchRow *>(a)->value < static_cast<BenchRow *>(b)->value;
}

void sort_bench(benchmark::State &state, bool numeric) {
    constexpr size_t n = 100000;
    std::vector<BenchRow> data(n);
    std::mt19937 gen(11);
    for (auto &r : data) {
        // 100,000 rows share 5,000 values, about 20 rows to each, so the numeric sort meets many
        // ties.
        r.value = static_cast<float>(gen() % 5000);
        std::snprintf(r.text, sizeof r.text, "row%08u", static_cast<unsigned>(gen() % 1000000));
    }
    jdataview_initclass();
    auto *client = static_cast<BenchClient *>(object_alloc(bench_client_class()));
    t_jdataview *dv = jdataview_new();
    jdataview_setclient(dv, &client->ob);
    t_jcolumn *col = jdataview_addcolumn(dv, gensym("c"), nullptr, 1);
    jcolumn_setnumeric(col, numeric ? 1 : 0);
    // How many client calls a sort that asks in every comparison would make.
    {
        t_indexmap *map = indexmap_new();
        for (auto &r : data) indexmap_append(map, &r);
        g_comparisons = 0;
        indexmap_sort(map, counting_less);
        // Each comparison would ask the client about both of its rows, hence twice the count:
        // 1,500,000 comparisons would mean 3,000,000 calls.
        state.counters["calls_if_asked_per_comparison"] = static_cast<double>(2 * g_comparisons);
        object_free(map);
    }
    double ours = 0, reference = 0;
    long calls = 0;
    for (auto _ : state) {
        // The sort leaves the rows in order, so they are cleared and added again in their original
        // order; otherwise later iterations would sort sorted data. This happens before the clock
        // starts.
        jdataview_clear(dv);
        for (auto &r : data) jdataview_addrow(dv, &r);
        g_client_calls = 0;
        auto t = Clock::now();
        jdataview_sort(dv, gensym("c"), 1);
        const double dt = seconds_since(t);
        state.SetIterationTime(dt);
        ours += dt;
        // Overwritten, not summed: the counter shows the calls of the last sort.
        calls = g_client_calls.load();
        // The reference: std::sort of the keys with the references.
        t = Clock::now();
        if (numeric) {
            // Pairs compare by key, then by pointer, so equal keys end up in the order of data.
            // Gathering the keys is timed too.
            std::vector<std::pair<float, BenchRow *>> keys;
            keys.reserve(n);
            for (auto &r : data) keys.push_back({r.value, &r});
            std::sort(keys.begin(), keys.end());
            benchmark::DoNotOptimize(keys.data());
        } else {
            std::vector<std::pair<std::string, BenchRow *>> keys;
            keys.reserve(n);
            for (auto &r : data) keys.push_back({r.text, &r});
            std::sort(keys.begin(), keys.end());
            benchmark::DoNotOptimize(keys.data());
        }
        reference += seconds_since(t);
    }
    state.counters["client_calls"] = static_cast<double>(calls);
    state.counters["vs_ref"] = reference > 0 ? ours / reference : 0;
    // dv still has the client set, so it is freed first and the client outlives it.
    object_free(dv);
    object_free(client);
}

void BM_SortNumericColumn100k(benchmark::State &state) { sort_bench(state, true); }
void BM_SortTextColumn100k(benchmark::State &state) { sort_bench(state, false); }
BENCHMARK(BM_SortNumericColumn100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortTextColumn100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- Whole-table redraws. ----

struct CountingView : zam_tableview::View {
    void handleNotification(t_jdataview *, t_symbol *msg, void *) override {
        if (msg == gensym("cellschanged")) cellschanged++;
    }
    t_object *patcherView() const override { return nullptr; }
    long cellschanged = 0;
};
// The view maker returns this one object on each call instead of allocating, so its count is
// shared and must be zeroed before a measurement.
CountingView g_view;

void BM_TenThousandRedrawsOnePass(benchmark::State &state) {
    jdataview_initclass();
    // The maker must be in place before jdataview_patchervis below, which is where the view is
    // asked for.
    zam_tableview::set_view_maker([](t_jdataview *) -> zam_tableview::View * { return &g_view; });
    t_jdataview *dv = jdataview_new();
    jdataview_patchervis(dv, nullptr);
    // Works off what setting up has queued; the count is zeroed afterwards, so those notices are
    // not measured.
    for (int i = 0; i < 20; i++) sched_dequeue();
    std::atomic<bool> flag{false};
    double ours = 0, reference = 0;
    long passes = 0;
    g_view.cellschanged = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        // Requests are made first, then one sched_dequeue serves them, all inside the timed part.
        for (int i = 0; i < 10000; i++) jdataview_redrawcell(dv, gensym(""), nullptr);
        sched_dequeue();
        const double dt = seconds_since(t);
        state.SetIterationTime(dt);
        ours += dt;
        passes++;
        // The reference: 10,000 stores into one atomic flag.
        t = Clock::now();
        for (int i = 0; i < 10000; i++) flag.store(true, std::memory_order_release);
        benchmark::DoNotOptimize(flag.load());
        reference += seconds_since(t);
    }
    // Mean notices per iteration: 1 if 10,000 requests are merged into one, 10,000 if each is
    // passed on.
    state.counters["cellschanged_per_pass"] = passes ? static_cast<double>(g_view.cellschanged) / passes : 0;
    state.counters["vs_ref"] = reference > 0 ? ours / reference : 0;
    object_free(dv);
    // Taken back so that no later data view is handed g_view.
    zam_tableview::set_view_maker(nullptr);
}
BENCHMARK(BM_TenThousandRedrawsOnePass)->UseManualTime();

} // namespace

// Written out instead of BENCHMARK_MAIN because the kernel has to be running before any benchmark
// makes an object, and is shut down only after the last one. A failed start returns 1 without
// running anything.
int main(int argc, char **argv) {
    if (zam_startup() != 0) return 1;
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    zam_shutdown();
    return 0;
}
