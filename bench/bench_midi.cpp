// MIDI input: from a packet written on a driver thread to the MIDI input
// callback (median and 99th percentile), a burst of 128 notes, a 64 KB
// system-exclusive message, and the ring's put and take beside a mutex
// and std::deque of byte vectors doing the same work.
#include <benchmark/benchmark.h>

#include "midisystem/ring/midiring_internal.h"
#include "midi_bench_support.h"
#include "zam/zam.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

char s_chain_notein, s_chain_sysexin;
std::atomic<long> s_notes{0};
std::atomic<long> s_sysex_bytes{0};
std::atomic<int64_t> s_written_ns{0};
int64_t s_latency_ns = 0;

using midi_bench::now_ns;

struct Kernel {
    t_midiportinfo *port = nullptr;
    Kernel() {
        zam_startup();
        // Time moves only when the benchmark moves it.
        systimer_stop();
        port = sysmidi_createport(sysmidi_uniqueid(), 0, gensym("bench"), nullptr, 1, SYSMIDI_PORT_ENABLED);
    }
    ~Kernel() { zam_shutdown(); }
};

Kernel &kernel() {
    static Kernel k;
    return k;
}

} // namespace

// The MIDI input objects and a port system with a driver in use, as the
// poll sees them.
extern "C" {
void *bench_g_midi_notein __asm__("g_midi_notein") = &s_chain_notein;
void *bench_g_midi_sysexin __asm__("g_midi_sysexin") = &s_chain_sysexin;
short bench_usingdriver(void) __asm__("sysmidi_usingdriver");
short bench_usingdriver(void) { return 1; }
void bench_stdin_iterate2(void *, t_midiportinfo *, t_atom_long, t_atom_long, t_atom_long) __asm__("stdin_iterate2");
void bench_stdin_iterate2(void *, t_midiportinfo *, t_atom_long, t_atom_long, t_atom_long) {
    s_latency_ns = now_ns() - s_written_ns.load(std::memory_order_acquire);
    s_notes.fetch_add(1, std::memory_order_release);
}
void bench_midiin_iterate(void *head, t_midiportinfo *, unsigned char *, t_atom_long count) __asm__("midiin_iterate");
void bench_midiin_iterate(void *head, t_midiportinfo *, unsigned char *, t_atom_long count) {
    if (head == &s_chain_sysexin) s_sysex_bytes.fetch_add(count, std::memory_order_release);
}
}

namespace {

// One note written by a driver thread, the main thread polling until the
// callback has it: the time from the write to the callback.
void BM_midi_driver_to_callback(benchmark::State &state) {
    t_midiportinfo *port = kernel().port;
    midi_bench::NoteDriver driver(port, s_written_ns);
    std::vector<int64_t> lat;
    lat.reserve(1 << 20);
    for (auto _ : state) {
        const long before = s_notes.load();
        driver.request();
        while (s_notes.load(std::memory_order_acquire) == before) sched_poll();
        lat.push_back(s_latency_ns);
    }
    driver.stop();
    midi_bench::latency_counters(state, lat);
}
BENCHMARK(BM_midi_driver_to_callback)->UseRealTime();

// 128 notes written at once, polled until every one reached the callback.
void BM_midi_burst_128_notes(benchmark::State &state) {
    t_midiportinfo *port = kernel().port;
    for (auto _ : state) {
        const long before = s_notes.load();
        for (int i = 0; i < 128; i++) {
            unsigned char note[3] = {0x90, static_cast<unsigned char>(i), 100};
            sysmidi_enqbigpacket(port, note, 0, 3, 1);
        }
        while (s_notes.load() - before < 128) sched_poll();
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_midi_burst_128_notes);

// One 64 KB system-exclusive message through the ring to its objects.
void BM_midi_sysex_64k(benchmark::State &state) {
    t_midiportinfo *port = kernel().port;
    std::vector<unsigned char> sysex(65536, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    for (auto _ : state) {
        const long before = s_sysex_bytes.load();
        sysmidi_enqbigpacket(port, sysex.data(), 0, 65536, 1);
        while (s_sysex_bytes.load() - before < 65536) sched_poll();
    }
    state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_midi_sysex_64k);

// The ring's put and take of one 3-byte packet, and the same through a
// mutex and a std::deque of byte vectors.
void BM_ring_put_take(benchmark::State &state) {
    t_midiportinfo *port = kernel().port;
    unsigned char note[3] = {0x90, 60, 100};
    zam_midi::Taken t;
    for (auto _ : state) {
        zam_midi::ring_put(port->p_id, note, 0, 3, true);
        zam_midi::ring_take(&t, 0);
        benchmark::DoNotOptimize(t.data[1]);
        zam_midi::ring_release();
    }
}
BENCHMARK(BM_ring_put_take);

void BM_reference_deque_put_take(benchmark::State &state) {
    std::mutex m;
    std::deque<std::vector<unsigned char>> q;
    unsigned char note[3] = {0x90, 60, 100};
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> g(m);
            q.emplace_back(note, note + 3);
        }
        std::vector<unsigned char> out;
        {
            std::lock_guard<std::mutex> g(m);
            out = std::move(q.front());
            q.pop_front();
        }
        benchmark::DoNotOptimize(out[1]);
    }
}
BENCHMARK(BM_reference_deque_put_take);

} // namespace

BENCHMARK_MAIN();
