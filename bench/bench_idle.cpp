// What the program costs while it has nothing to do, measured on the
// program itself run as a process (no file open, nothing scheduled): the
// share of one core it uses and how often its threads wake, beside the
// same figures for an idle JUCE application of the same JUCE build (no
// window, no timer).  Each benchmark starts the process, waits until it
// is up, lets it settle, then reads /proc over the measuring window:
// counters cpu_percent (of one core), wakeups_per_s (every thread's
// context switches), main_wakeups_per_s (the main thread) and, for the
// program, the ratio of its wake-ups to the JUCE application's.
//
// With one window: the program with one empty patcher open (its window
// shown), beside a JUCE application of the same build showing one empty
// window; the program's figures are given as ratios to the application's
// (wakeups_vs_juce, cpu_vs_juce).  These need a display (xvfb-run).
#include <benchmark/benchmark.h>

#include "bench/process_bench_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kSettleS = 1.5;
constexpr double kWindowS = 4.0;

struct Sample {
    double cpu_s = 0;       // time on a core of the process's threads now running
    long switches = 0;      // every thread's context switches
    long main_switches = 0; // the main thread's
};

long switches_of(const std::string &status_path) {
    std::ifstream f(status_path);
    long n = 0;
    for (std::string line; std::getline(f, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            n += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    return n;
}

// Nanoseconds the thread of folder `task` has run, from its scheduler
// statistics (finer than the clock ticks of its stat line).
double run_ns_of(const std::string &task) {
    std::ifstream f(task + "/schedstat");
    double ns = 0;
    f >> ns;
    return ns;
}

Sample sample(pid_t pid) {
    Sample s;
    const std::string base = "/proc/" + std::to_string(pid);
    if (DIR *d = opendir((base + "/task").c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string task = base + "/task/" + e->d_name;
            const long n = switches_of(task + "/status");
            s.switches += n;
            s.cpu_s += run_ns_of(task) / 1e9;
            if (std::to_string(pid) == e->d_name) s.main_switches = n;
        }
        closedir(d);
    }
    return s;
}

struct Figures {
    double cpu_percent = 0, wakeups = 0, main_wakeups = 0;
    bool ok = false;
};

std::string private_folder() { return benchproc::private_folder("zam_bench_idle"); }

Figures measure(const std::vector<std::string> &args, const char *up, const std::string &folder) {
    Figures r;
    benchproc::Process p;
    if (!p.start(args, folder) || !p.wait_for(up)) {
        p.stop();
        return r;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleS));
    const Sample a = sample(p.pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kWindowS));
    const Sample b = sample(p.pid);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    p.stop();
    r.cpu_percent = 100.0 * (b.cpu_s - a.cpu_s) / s;
    r.wakeups = static_cast<double>(b.switches - a.switches) / s;
    r.main_wakeups = static_cast<double>(b.main_switches - a.main_switches) / s;
    r.ok = true;
    return r;
}

Figures s_juce;

void report(benchmark::State &state, const Figures &f) {
    state.counters["cpu_percent"] = f.cpu_percent;
    state.counters["wakeups_per_s"] = f.wakeups;
    state.counters["main_wakeups_per_s"] = f.main_wakeups;
}

// A reference application's figures, kept in `slot` for the program's
// benchmark after it.
void idle_reference(benchmark::State &state, const char *app, const char *banner, Figures &slot) {
    const std::string folder = private_folder();
    for (auto _ : state) {
        slot = measure({app}, banner, folder);
        if (!slot.ok) state.SkipWithError("the JUCE application did not start");
    }
    report(state, slot);
    std::system(("rm -rf '" + folder + "'").c_str());
}

// The program's figures with its settings and temporary files in a folder
// of their own, beside those of a reference application; `patcher`, when
// given, is a patcher text the program opens.
void idle_program(benchmark::State &state, const char *patcher, const Figures &reference, bool cpu_ratio) {
    const std::string folder = private_folder();
    std::vector<std::string> args{ZAM_BENCH_PROGRAM};
    if (patcher) {
        args.push_back(folder + "/idle.zampat");
        std::ofstream(args.back()) << patcher;
    }
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    Figures f;
    for (auto _ : state) {
        f = measure(args, "Zam/Ulk Runtime", folder);
        if (!f.ok) state.SkipWithError("the program did not start");
    }
    report(state, f);
    if (reference.ok && reference.wakeups > 0) state.counters["wakeups_vs_juce"] = f.wakeups / reference.wakeups;
    if (cpu_ratio && reference.ok && reference.cpu_percent > 0)
        state.counters["cpu_vs_juce"] = f.cpu_percent / reference.cpu_percent;
    unsetenv("TMPDIR");
    unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf '" + folder + "'").c_str());
}

bool have_display(benchmark::State &state) {
    if (std::getenv("DISPLAY")) return true;
    state.SkipWithError("no display (run under xvfb-run)");
    return false;
}

void BM_IdleJuceApplication(benchmark::State &state) {
    idle_reference(state, ZAM_BENCH_IDLE_JUCE_APP, "idle JUCE application is up", s_juce);
}
BENCHMARK(BM_IdleJuceApplication)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The program with nothing open.
void BM_IdleProgram(benchmark::State &state) { idle_program(state, nullptr, s_juce, false); }
BENCHMARK(BM_IdleProgram)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

Figures s_juce_window;

void BM_IdleJuceWindowApplication(benchmark::State &state) {
    if (have_display(state))
        idle_reference(state, ZAM_BENCH_WINDOW_JUCE_APP, "window JUCE application is up", s_juce_window);
}
BENCHMARK(BM_IdleJuceWindowApplication)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The program with one empty patcher open.
void BM_IdleProgramWindow(benchmark::State &state) {
    if (have_display(state))
        idle_program(state,
                     "{\n\t\"patcher\" : {\n\t\t\"fileversion\" : 1,\n\t\t\"boxes\" : [ ],\n"
                     "\t\t\"lines\" : [ ]\n\t}\n}\n",
                     s_juce_window, true);
}
BENCHMARK(BM_IdleProgramWindow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
