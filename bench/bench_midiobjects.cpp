// Runs from build/testapps/midi, whose "mididrivers" folder holds the
// loopback driver.
//
// MIDI objects and the sequencer's files: a note written on a driver
// thread to the outlet of a "notein" object (median and 99th percentile,
// and the allocations of the polling thread on the way), and reading and
// writing a standard MIDI file of 100,000 events.
#include <benchmark/benchmark.h>

#include "heap_count.h"
#include "internals/midi/seq_internal.h"
#include "midi_bench_support.h"
#include "zam/zam.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

std::atomic<long> s_heard{0};
std::atomic<int64_t> s_written_ns{0};
int64_t s_latency_ns = 0;

using midi_bench::now_ns;

// The receiver below the notein's pitch outlet.
struct Probe {
    t_object ob;
};
void probe_int(Probe *, t_atom_long) {
    s_latency_ns = now_ns() - s_written_ns.load(std::memory_order_acquire);
    s_heard.fetch_add(1, std::memory_order_release);
}
t_messlist *s_probe_class;
void c_probe() {
    c_new(gensym("benchmidiprobe"), nullptr, sizeof(Probe), 0, 0);
    c_addmess(as_method(probe_int), ps_int, A_LONG, 0);
}

struct Kernel {
    t_midiportinfo *port = nullptr;
    t_object *notein = nullptr;
    Kernel() {
        zam_startup();
        systimer_stop();
        // The loopback driver's first input port (the program runs from
        // build/testapps/midi, beside the driver).
        port = sysmidi_idtoport(sysmidi_nametoid(gensym("loopback 1"), 1), 1);
        if (!port) std::abort();
        t_atom a;
        atom_setlong(&a, 1);
        notein = static_cast<t_object *>(newinstance(gensym("notein"), 1, &a));
        auto *p = static_cast<Probe *>(obj_new(&s_probe_class, as_method(c_probe)));
        outlet_add(outlet_nth(notein, 0), p);
    }
};

Kernel &kernel() {
    static Kernel k;
    return k;
}

void BM_midi_driver_to_notein_outlet(benchmark::State &state) {
    t_midiportinfo *port = kernel().port;
    midi_bench::NoteDriver driver(port, s_written_ns);
    std::vector<int64_t> lat;
    lat.reserve(1 << 22);
    const unsigned long allocs = heap_allocs_thisthread();
    for (auto _ : state) {
        const long before = s_heard.load();
        driver.request();
        while (s_heard.load(std::memory_order_acquire) == before) sched_poll();
        if (lat.size() < lat.capacity()) lat.push_back(s_latency_ns);
    }
    const unsigned long made = heap_allocs_thisthread() - allocs;
    driver.stop();
    midi_bench::latency_counters(state, lat);
    state.counters["allocations"] = static_cast<double>(made);
}
BENCHMARK(BM_midi_driver_to_notein_outlet)->UseRealTime();

// 100,000 events: notes, controllers and programs a few ms apart.
zam_seq::Events sequence() {
    zam_seq::Events ev;
    for (int i = 0; i < 100000; i++) {
        const unsigned char k = static_cast<unsigned char>(i % 128);
        unsigned char b[3] = {static_cast<unsigned char>(0x90 | (i % 16)), k, 100};
        if (i % 7 == 3) b[0] = 0xB0, b[1] = 7;
        if (i % 11 == 5) b[0] = 0xC2;
        zam_seq::push_delayed(ev, static_cast<uint64_t>(i % 5), b, 3);
    }
    return ev;
}

void BM_midifile_write_100000(benchmark::State &state) {
    const zam_seq::Events ev = sequence();
    std::vector<unsigned char> file;
    for (auto _ : state) {
        zam_seq::smf_write(ev, file);
        benchmark::DoNotOptimize(file.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ev.size()));
    state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_midifile_write_100000)->Unit(benchmark::kMillisecond);

void BM_midifile_read_100000(benchmark::State &state) {
    const zam_seq::Events ev = sequence();
    std::vector<unsigned char> file;
    zam_seq::smf_write(ev, file);
    for (auto _ : state) {
        zam_seq::Events back;
        zam_seq::Report r;
        zam_seq::smf_read(file.data(), file.size(), false, back, r);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ev.size()));
}
BENCHMARK(BM_midifile_read_100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
