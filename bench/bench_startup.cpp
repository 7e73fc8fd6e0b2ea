// Start-up to the first window shown, measured on the program itself run
// as a process with fresh settings (its console window is the first to
// show), beside an empty JUCE application of the same JUCE build that
// shows one window.  The time runs from the start of the process to the
// display's report that a top-level window was mapped; the program's
// benchmark reports the ratio to the JUCE application's (vs_juce).
//
// BM_PatcherWindow/N: the program started with a patcher of N "+ 1" boxes
// (a chain) on its command line, to its patcher window mapped, beside the
// JUCE application's empty window (vs_juce) and, where it is installed
// ("pd" on the PATH, or $ZAM_BENCH_PD), Pure Data with its GUI opening the
// same patch (pd_ms, x_pd); the runs alternate.  One second after the
// window is mapped, the resident memory of the process and its children
// is read (rss_mib, pd_rss_mib, x_pd_rss: pd's GUI is a process of its own).
// Needs a display (run it under xvfb-run).
#include <benchmark/benchmark.h>

#include "bench/process_bench_support.h"

#include <dlfcn.h>
#include <poll.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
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
    struct TextProperty {
        unsigned char *value;
        unsigned long encoding;
        int format;
        unsigned long nitems;
    };
    int (*wm_name)(void *, unsigned long, TextProperty *) = nullptr;
    int (*free)(void *) = nullptr;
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
        wm_name = reinterpret_cast<int (*)(void *, unsigned long, TextProperty *)>(dlsym(lib, "XGetWMName"));
        free = reinterpret_cast<int (*)(void *)>(dlsym(lib, "XFree"));
        if (open && close && root && select && pending && next && fd && sync && wm_name && free)
            dpy = open(nullptr);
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
    // The title of window `w` (its bytes, in whatever encoding), empty
    // when it has none.
    std::string title(unsigned long w) {
        TextProperty p{};
        std::string t;
        if (wm_name(dpy, w, &p) && p.value && p.format == 8)
            t.assign(reinterpret_cast<const char *>(p.value), p.nitems);
        if (p.value) free(p.value);
        return t;
    }
    // Waits up to the deadline for a top-level window to be mapped, one
    // whose title holds `titled` if that is given (a title may come just
    // after the window is mapped: the mapped windows are asked again).
    bool mapped(std::chrono::steady_clock::time_point deadline, const char *titled = nullptr) {
        const int kMapNotify = 19;
        alignas(long) unsigned char event[24 * sizeof(long)];
        std::vector<unsigned long> shown;
        for (;;) {
            while (pending(dpy) > 0) {
                next(dpy, event);
                if (*reinterpret_cast<int *>(event) != kMapNotify) continue;
                if (!titled) return true;
                // XMapEvent: type, serial, send_event, display, event, window.
                shown.push_back(reinterpret_cast<unsigned long *>(event)[5]);
            }
            for (unsigned long w : shown)
                if (title(w).find(titled) != std::string::npos) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd(dpy), POLLIN, 0};
            poll(&p, 1, shown.empty() ? static_cast<int>(left.count()) : 1);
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

// ---- A patcher window, beside the JUCE application's window and pd's. ----

// Kibibytes resident of process `pid` and of every process under it.
double rss_kib(pid_t pid) {
    double kib = 0;
    std::vector<pid_t> tree = {pid};
    if (DIR *d = opendir("/proc")) {
        std::vector<std::pair<pid_t, pid_t>> parents; // (pid, parent)
        while (dirent *e = readdir(d)) {
            const pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
            if (p <= 0) continue;
            std::ifstream f("/proc/" + std::string(e->d_name) + "/stat");
            std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            const size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2)
                parents.emplace_back(p, static_cast<pid_t>(parent));
        }
        closedir(d);
        for (size_t i = 0; i < tree.size(); i++)
            for (const auto &e : parents)
                if (e.second == tree[i]) tree.push_back(e.first);
    }
    for (pid_t p : tree) {
        std::ifstream f("/proc/" + std::to_string(p) + "/status");
        for (std::string line; std::getline(f, line);)
            if (line.rfind("VmRSS:", 0) == 0) kib += std::strtod(line.c_str() + 6, nullptr);
    }
    return kib;
}

struct Shown {
    double ms = -1, rss_mib = 0;
};

// Milliseconds from the start of the process to its window titled
// `titled` mapped, and its resident memory a second later.
Shown window_shown(const std::vector<std::string> &args, const std::string &folder, const char *titled) {
    Shown r;
    Display d;
    if (!d.ok()) return r;
    d.watch();
    benchproc::Process p;
    const auto t0 = std::chrono::steady_clock::now();
    if (!p.start(args, folder)) return r;
    const bool shown = d.mapped(t0 + std::chrono::seconds(60), titled);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (shown) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        r.rss_mib = rss_kib(p.pid) / 1024;
        r.ms = ms;
    }
    p.stop();
    return r;
}

const std::string &pd_program() {
    static const std::string pd = [] {
        const char *env = std::getenv("ZAM_BENCH_PD");
        const std::string name = env && *env ? env : "pd";
        const std::string cmd = "'" + name + "' -version 2>&1";
        std::string out;
        if (FILE *f = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, f)) out += buf;
            pclose(f);
        }
        if (out.find("Pd-") == std::string::npos) return std::string();
        // The full path, for spawning.
        if (name.find('/') != std::string::npos) return name;
        const char *path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin";
        for (size_t at = 0; at <= dirs.size();) {
            const size_t colon = std::min(dirs.find(':', at), dirs.size());
            const std::string full = dirs.substr(at, colon - at) + "/" + name;
            if (access(full.c_str(), X_OK) == 0) return full;
            at = colon + 1;
        }
        return std::string();
    }();
    return pd;
}

// The chain of `n` "+ 1" boxes, written in both formats into `folder`.
void write_chain(const std::string &folder, const std::string &name, int n) {
    std::string ours = "{\n\t\"patcher\" : {\n\t\t\"fileversion\" : 1,\n\t\t\"boxes\" : [\n";
    std::string pd = "#N canvas 0 50 1200 800 12;\n";
    char buf[320];
    for (int i = 0; i < n; i++) {
        std::snprintf(buf, sizeof buf,
                      "\t\t\t{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-%d\", \"text\" : \"+ 1\", "
                      "\"patching_rect\" : [ %d.0, %d.0, 50.0, 22.0 ] } }%s\n",
                      i, 20 + 60 * (i % 20), 20 + 30 * (i / 20), i + 1 < n ? "," : "");
        ours += buf;
        std::snprintf(buf, sizeof buf, "#X obj %d %d + 1;\n", 20 + 60 * (i % 20), 20 + 30 * (i / 20));
        pd += buf;
    }
    ours += "\t\t],\n\t\t\"lines\" : [\n";
    for (int i = 0; i + 1 < n; i++) {
        std::snprintf(buf, sizeof buf,
                      "\t\t\t{ \"patchline\" : { \"source\" : [ \"obj-%d\", 0 ], \"destination\" : [ \"obj-%d\", 0 ] "
                      "} }%s\n",
                      i, i + 1, i + 2 < n ? "," : "");
        ours += buf;
        std::snprintf(buf, sizeof buf, "#X connect %d 0 %d 0;\n", i, i + 1);
        pd += buf;
    }
    ours += "\t\t]\n\t}\n}\n";
    std::ofstream(folder + "/" + name + ".zampat") << ours;
    std::ofstream(folder + "/" + name + ".pd") << pd;
}

void BM_PatcherWindow(benchmark::State &state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    if (!*ZAM_BENCH_PROGRAM) {
        state.SkipWithError("the program is not built");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    const std::string folder = benchproc::private_folder("zam_bench_startup_window");
    const std::string name = "window_" + std::to_string(n);
    write_chain(folder, name, n);
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    const std::string &pd = pd_program();
    double ours = 0, juce = 0, pd_ms = 0, rss = 0, juce_rss = 0, pd_rss = 0;
    int runs = 0;
    for (auto _ : state) {
        const Shown j = window_shown({ZAM_BENCH_WINDOW_JUCE_APP}, folder, "window");
        const Shown o = window_shown({ZAM_BENCH_PROGRAM, folder + "/" + name + ".zampat"}, folder, name.c_str());
        Shown q;
        if (!pd.empty())
            q = window_shown({pd, "-noaudio", "-nomidi", "-noprefs", "-open", folder + "/" + name + ".pd"}, folder,
                             (name + ".pd").c_str());
        if (j.ms < 0 || o.ms < 0 || (!pd.empty() && q.ms < 0)) {
            state.SkipWithError((std::string("a window was not shown: ") + (j.ms < 0 ? "JUCE" : o.ms < 0 ? "program" : "pd")).c_str());
            break;
        }
        state.SetIterationTime(o.ms / 1000);
        ours += o.ms;
        juce += j.ms;
        pd_ms += q.ms;
        rss += o.rss_mib;
        juce_rss += j.rss_mib;
        pd_rss += q.rss_mib;
        runs++;
    }
    unsetenv("TMPDIR");
    unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf '" + folder + "'").c_str());
    state.SetLabel("N = " + std::to_string(n));
    if (runs == 0) return;
    state.counters["juce_ms"] = juce / runs;
    state.counters["vs_juce"] = ours / juce;
    state.counters["rss_mib"] = rss / runs;
    state.counters["juce_rss_mib"] = juce_rss / runs;
    if (!pd.empty()) {
        state.counters["pd_ms"] = pd_ms / runs;
        state.counters["x_pd"] = ours / pd_ms;
        state.counters["pd_rss_mib"] = pd_rss / runs;
        state.counters["x_pd_rss"] = rss / pd_rss;
    }
}
BENCHMARK(BM_PatcherWindow)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
