// Putting one outlet's connections in serving order (right to left, then
// bottom to top) with 100 and 1,000 connections: the order as the boxes
// compute it (a stable sort when every place is a whole number, the
// insertion over blocks otherwise) beside the plain insertion that defines
// the order, over receivers in random order, already in order, and at
// fractional places; and the whole re-sort of a real outlet.  Counters:
// microseconds per sort of each and their ratio.
#include <benchmark/benchmark.h>

#include "bench/box_bench_support.h"
#include "jpatcherlib/box/boxorder_internal.h"
#include "zam/zam.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

using namespace boxbench;
using zam_box::Receiver;

enum Layout { kRandom = 0, kInOrder = 1, kFractional = 2 };

std::vector<Receiver> receivers(size_t n, int layout) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 2000);
    std::vector<Receiver> r(n);
    for (size_t i = 0; i < n; i++) {
        double x = coord(rng), y = coord(rng);
        if (layout == kFractional) x += 0.25 * static_cast<double>(i % 4);
        r[i] = {reinterpret_cast<void *>(i + 1), x, y};
    }
    if (layout == kInOrder) zam_box::order_receivers_by_insertion(r);
    return r;
}

template <typename F> double micros_per_call(const std::vector<Receiver> &in, F &&f, int reps) {
    std::vector<Receiver> work;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; i++) {
        work = in;
        f(work);
        benchmark::DoNotOptimize(work.data());
    }
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / reps;
}

void BM_OrderReceivers(benchmark::State &state) {
    const auto n = static_cast<size_t>(state.range(0));
    const std::vector<Receiver> in = receivers(n, static_cast<int>(state.range(1)));
    std::vector<Receiver> work;
    for (auto _ : state) {
        work = in;
        zam_box::order_receivers(work);
        benchmark::DoNotOptimize(work.data());
    }
    const int reps = n >= 1000 ? 20 : 200;
    const double ours = micros_per_call(in, [](std::vector<Receiver> &r) { zam_box::order_receivers(r); }, reps);
    const double insertion =
        micros_per_call(in, [](std::vector<Receiver> &r) { zam_box::order_receivers_by_insertion(r); }, reps);
    state.counters["us_per_sort"] = ours;
    state.counters["insertion_us"] = insertion;
    state.counters["insertion_ratio"] = ours > 0 ? insertion / ours : 0;
}
BENCHMARK(BM_OrderReceivers)
    ->ArgNames({"connections", "layout"})
    ->ArgsProduct({{100, 1000}, {kRandom, kInOrder, kFractional}})
    ->Unit(benchmark::kMicrosecond);

// A real outlet of a box with n receiving boxes at whole-number places:
// the re-sort the patcher asks for when a cord is made or a box moves.
void BM_SortOutlet(benchmark::State &state) {
    up();
    const auto n = static_cast<int>(state.range(0));
    t_object *p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    t_class *c = box_class("bench_order_box");
    auto made = [&](double x, double y) {
        t_object *d = dictionary_new();
        dictionary_appendobject_flags(d, gensym("#P"), p, 1);
        Box *b = newbox(c, p, d, JBOX_FLAG_DRAWFIRSTIN);
        object_free(d);
        jbox_set_object(&b->b.b_ob, &b->b.b_ob);
        jbox_ready(&b->b);
        jbox_setrect(&b->b, gensym("patching_rect"), x, y, 40, 20);
        return b;
    };
    Box *src = made(0, 0);
    void *out = outlet_append(src, nullptr, nullptr);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> coord(0, 4000);
    std::vector<Box *> boxes;
    for (int i = 0; i < n; i++) {
        Box *b = made(coord(rng), coord(rng));
        outlet_add(out, &b->b.b_ob);
        boxes.push_back(b);
    }
    jbox_sort_outlet(&src->b.b_ob, out);
    for (auto _ : state) jbox_sort_outlet(&src->b.b_ob, out);
    state.counters["connections"] = n;
    for (Box *b : boxes) outlet_rm(out, &b->b.b_ob);
    for (Box *b : boxes) object_free(b);
    object_free(src);
    object_free(p);
}
BENCHMARK(BM_SortOutlet)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
