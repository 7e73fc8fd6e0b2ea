// Hash-table lookups (hit and miss) and linked-list appends and walks.
// Every benchmark measures one operation per iteration, except the walks,
// which take one pass over the whole list per iteration and also report the
// time per item ("per_item").
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <map>
#include <string>
#include <vector>

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
};

void up() { static Kernel kernel; }

// The first n of 100,000 symbols made once for the whole run (the
// benchmark library runs each benchmark several times).
std::vector<t_symbol *> symbols(const char *prefix, int n) {
    static std::map<std::string, std::vector<t_symbol *>> made;
    std::vector<t_symbol *> &all = made[prefix];
    for (int i = static_cast<int>(all.size()); i < n; ++i) all.push_back(gensym((prefix + std::to_string(i)).c_str()));
    return std::vector<t_symbol *>(all.begin(), all.begin() + n);
}

// A table of n symbol keys; slots 0 is the default of 59 slots, else the
// slot count asked for.
t_hashtab *filled_table(const std::vector<t_symbol *> &keys, t_atom_long slots) {
    t_hashtab *x = hashtab_new(slots);
    hashtab_flags(x, ZAM_ITEM_DATA);
    for (size_t i = 0; i < keys.size(); ++i)
        hashtab_store(x, keys[i], reinterpret_cast<t_object *>(static_cast<intptr_t>(i + 1)));
    return x;
}

void lookup(benchmark::State &state, bool hit) {
    up();
    const int n = static_cast<int>(state.range(0));
    const t_atom_long slots = static_cast<t_atom_long>(state.range(1));
    const auto keys = symbols("bench_key_", n);
    const auto absent = symbols("bench_absent_", 1024);
    t_hashtab *x = filled_table(keys, slots);
    size_t i = 0;
    for (auto _ : state) {
        t_symbol *k = hit ? keys[i % keys.size()] : absent[i % absent.size()];
        t_object *v = nullptr;
        benchmark::DoNotOptimize(hashtab_lookup(x, k, &v));
        benchmark::DoNotOptimize(v);
        ++i;
    }
    hashtab_chuck(x);
}

void BM_HashtabLookupHit(benchmark::State &state) { lookup(state, true); }
void BM_HashtabLookupMiss(benchmark::State &state) { lookup(state, false); }

// Items: 10, 1,000, 100,000; slots: the default 59, or about one per item.
void table_args(benchmark::internal::Benchmark *b) {
    for (int n : {10, 1000, 100000}) {
        b->Args({n, 0});
        b->Args({n, n + 1});
    }
    b->ArgNames({"items", "slots"});
}

BENCHMARK(BM_HashtabLookupHit)->Apply(table_args);
BENCHMARK(BM_HashtabLookupMiss)->Apply(table_args);

constexpr int kListItems = 100000;

void *item(int i) { return reinterpret_cast<void *>(static_cast<intptr_t>(i + 1)); }

t_linklist *data_list() {
    t_linklist *x = linklist_new();
    linklist_flags(x, ZAM_ITEM_DATA);
    return x;
}

// One append per iteration; the list starts again every 100,000 items.
void BM_LinklistAppend(benchmark::State &state) {
    up();
    t_linklist *x = data_list();
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(linklist_append(x, item(n)));
        if (++n == kListItems) {
            state.PauseTiming();
            linklist_chuck(x);
            x = data_list();
            n = 0;
            state.ResumeTiming();
        }
    }
    linklist_chuck(x);
}
BENCHMARK(BM_LinklistAppend);

t_linklist *full_list() {
    t_linklist *x = data_list();
    for (int i = 0; i < kListItems; ++i) linklist_append(x, item(i));
    return x;
}

void *count_item(void *it, void *data) {
    *static_cast<intptr_t *>(data) += reinterpret_cast<intptr_t>(it);
    return nullptr;
}

// linklist_funall over 100,000 items (the lock is released around each call).
void BM_LinklistFunall(benchmark::State &state) {
    up();
    t_linklist *x = full_list();
    intptr_t sum = 0;
    for (auto _ : state) {
        linklist_funall(x, as_method(count_item), &sum);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_item"] =
        benchmark::Counter(kListItems, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    linklist_chuck(x);
}
BENCHMARK(BM_LinklistFunall)->Unit(benchmark::kMicrosecond);

// Item by item with linklist_next, which finds each item through the cache.
void BM_LinklistNext(benchmark::State &state) {
    up();
    t_linklist *x = full_list();
    for (auto _ : state) {
        void *p = linklist_getindex(x, 0);
        intptr_t sum = 0;
        while (p) {
            sum += reinterpret_cast<intptr_t>(p);
            linklist_next(x, p, &p);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_item"] =
        benchmark::Counter(kListItems, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    linklist_chuck(x);
}
BENCHMARK(BM_LinklistNext)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
