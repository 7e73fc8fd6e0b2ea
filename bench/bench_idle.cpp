// What the program costs while it has nothing to do, measured on the
// program itself run as a process (no file open, nothing scheduled): the
// share of one core it uses and how often its threads wake, beside the
// same figures for an idle JUCE application of the same JUCE build (no
// window, no timer).  Each benchmark starts the process, waits until it
// is up, lets it settle, then reads /proc over the measuring window:
// counters cpu_percent (of one core), wakeups_per_s (every thread's
// context switches), main_wakeups_per_s (the main thread) and, for the
// program, the ratio of its wake-ups to the JUCE application's.
#include <benchmark/benchmark.h>

#include "bench/process_bench_support.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kSettleS = 1.5;
constexpr double kWindowS = 4.0;

struct Sample {
    double cpu_s = 0;       // user + system time of the whole process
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

Sample sample(pid_t pid) {
    Sample s;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses.
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream rest(text.substr(close + 2));
        std::vector<std::string> f;
        for (std::string w; rest >> w;) f.push_back(w);
        // utime and stime are fields 14 and 15 of the line, 12 and 13 here.
        if (f.size() > 13) s.cpu_s = (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    if (DIR *d = opendir((base + "/task").c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const long n = switches_of(base + "/task/" + e->d_name + "/status");
            s.switches += n;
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

void BM_IdleJuceApplication(benchmark::State &state) {
    const std::string folder = private_folder();
    for (auto _ : state) {
        s_juce = measure({ZAM_BENCH_IDLE_JUCE_APP}, "idle JUCE application is up", folder);
        if (!s_juce.ok) state.SkipWithError("the idle JUCE application did not start");
    }
    report(state, s_juce);
    std::system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_IdleJuceApplication)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The program with nothing open.
void BM_IdleProgram(benchmark::State &state) {
    const std::string folder = private_folder();
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    Figures f;
    for (auto _ : state) {
        f = measure({ZAM_BENCH_PROGRAM}, "Zam/Ulk Runtime", folder);
        if (!f.ok) state.SkipWithError("the program did not start");
    }
    report(state, f);
    if (s_juce.ok && s_juce.wakeups > 0) state.counters["wakeups_vs_juce"] = f.wakeups / s_juce.wakeups;
    unsetenv("TMPDIR");
    unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_IdleProgram)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
