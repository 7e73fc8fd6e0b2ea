// What the MIDI benchmarks share: a clock in nanoseconds, a driver thread
// that writes one note to a port each time it is asked, and the latency
// counters (median and 99th percentile) of a run.
#pragma once

#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace midi_bench {

inline int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A driver thread: for each request() it stamps written_ns and writes a
// note-on to the port, as a MIDI driver would from its own thread.
class NoteDriver {
public:
    NoteDriver(t_midiportinfo *port, std::atomic<int64_t> &written_ns)
        : thread_([this, port, &written_ns] {
              long done = 0;
              while (!quit_.load(std::memory_order_acquire)) {
                  if (requested_.load(std::memory_order_acquire) == done) continue;
                  unsigned char note[3] = {0x90, 60, 100};
                  written_ns.store(now_ns(), std::memory_order_release);
                  sysmidi_enqbigpacket(port, note, 0, 3, 1);
                  done++;
              }
          }) {}
    ~NoteDriver() { stop(); }
    NoteDriver(const NoteDriver &) = delete;
    NoteDriver &operator=(const NoteDriver &) = delete;

    void request() { requested_.fetch_add(1, std::memory_order_release); }
    void stop() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<long> requested_{0};
    std::atomic<bool> quit_{false};
    std::thread thread_; // last: starts once the counters above exist
};

// Sorts the latencies and sets the run's median_ns and p99_ns counters.
inline void latency_counters(benchmark::State &state, std::vector<int64_t> &lat) {
    std::sort(lat.begin(), lat.end());
    if (!lat.empty()) {
        state.counters["median_ns"] = static_cast<double>(lat[lat.size() / 2]);
        state.counters["p99_ns"] = static_cast<double>(lat[lat.size() * 99 / 100]);
    }
}

} // namespace midi_bench
