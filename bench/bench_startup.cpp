// Start-up to the first window shown, measured on the program itself run
// as a process with fresh settings (its console window is the first to
// show), beside an empty JUCE application of the same JUCE build that
// shows one window.  The time runs from the start of the process to the
// display's report that a top-level window was mapped; the program's
// benchmark reports the ratio to the JUCE application's (vs_juce).
// Needs a display (run it under xvfb-run).
#include <benchmark/benchmark.h>

#include "bench/process_bench_support.h"

#include <dlfcn.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The few calls of the display's library this needs, found at run time.
struct Display {
    void *lib = nullptr, *dpy = nullptr;
    void *(*open)(const char *) = nullptr;
    int (*close)(void *) = nullptr;
    unsigned long (*root)(void *) = nullptr;
    int (*select)(void *, unsigned long, long) = nullptr;
    int (*pending)(void *) = nullptr;
    int (*next)(void *, void *) = nullptr;
    int (*fd)(void *) = nullptr;
    int (*sync)(void *, int) = nullptr;
    Display() {
        const char *name = std::getenv("DISPLAY");
        if (!name || !*name || !(lib = dlopen("libX11.so.6", RTLD_NOW))) return;
        open = reinterpret_cast<void *(*)(const char *)>(dlsym(lib, "XOpenDisplay"));
        close = reinterpret_cast<int (*)(void *)>(dlsym(lib, "XCloseDisplay"));
        root = reinterpret_cast<unsigned long (*)(void *)>(dlsym(lib, "XDefaultRootWindow"));
        select = reinterpret_cast<int (*)(void *, unsigned long, long)>(dlsym(lib, "XSelectInput"));
        pending = reinterpret_cast<int (*)(void *)>(dlsym(lib, "XPending"));
        next = reinterpret_cast<int (*)(void *, void *)>(dlsym(lib, "XNextEvent"));
        fd = reinterpret_cast<int (*)(void *)>(dlsym(lib, "XConnectionNumber"));
        sync = reinterpret_cast<int (*)(void *, int)>(dlsym(lib, "XSync"));
        if (open && close && root && select && pending && next && fd && sync) dpy = open(nullptr);
    }
    ~Display() {
        if (dpy) close(dpy);
        if (lib) dlclose(lib);
    }
    bool ok() const { return dpy != nullptr; }
    // Listens for windows made and mapped on the root window.
    void watch() {
        const long kSubstructureNotifyMask = 1L << 19;
        select(dpy, root(dpy), kSubstructureNotifyMask);
        sync(dpy, 1);
    }
    // Waits up to the deadline for a top-level window to be mapped.
    bool mapped(std::chrono::steady_clock::time_point deadline) {
        const int kMapNotify = 19;
        alignas(long) unsigned char event[24 * sizeof(long)];
        for (;;) {
            while (pending(dpy) > 0) {
                next(dpy, event);
                if (*reinterpret_cast<int *>(event) == kMapNotify) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd(dpy), POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        }
    }
};

// Seconds from the start of the process to its first window, or a
// negative value when it showed none within 30 s.
double first_window(const std::vector<std::string> &args, const std::string &folder) {
    Display d;
    if (!d.ok()) return -1;
    d.watch();
    benchproc::Process p;
    const auto t0 = std::chrono::steady_clock::now();
    if (!p.start(args, folder)) return -1;
    const bool shown = d.mapped(t0 + std::chrono::seconds(30));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    p.stop();
    return shown ? s : -1;
}

double s_juce = 0;

void run(benchmark::State &state, const std::vector<std::string> &args, const char *prefix, double *mean) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    const std::string folder = benchproc::private_folder(prefix);
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        const double s = first_window(args, folder);
        if (s < 0) {
            state.SkipWithError("no window was shown");
            break;
        }
        state.SetIterationTime(s);
        total += s;
        n++;
    }
    unsetenv("TMPDIR");
    unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf '" + folder + "'").c_str());
    if (n > 0) *mean = total / n;
}

void BM_FirstWindowJuceApplication(benchmark::State &state) {
    run(state, {ZAM_BENCH_WINDOW_JUCE_APP}, "zam_bench_startup_juce", &s_juce);
}
BENCHMARK(BM_FirstWindowJuceApplication)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FirstWindowProgram(benchmark::State &state) {
    if (!*ZAM_BENCH_PROGRAM) {
        state.SkipWithError("the program is not built");
        return;
    }
    double mean = 0;
    run(state, {ZAM_BENCH_PROGRAM}, "zam_bench_startup_program", &mean);
    if (s_juce > 0 && mean > 0) state.counters["vs_juce"] = mean / s_juce;
}
BENCHMARK(BM_FirstWindowProgram)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
