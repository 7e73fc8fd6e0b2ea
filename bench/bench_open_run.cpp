// Opening and running one generated patch, side by side with Pure Data
// where it is installed ("pd" on the PATH, or the program named by
// $ZAM_BENCH_PD; with none, only this project's figures are printed).
//
// The patch: a receive, a trigger, segments of up to 900 "+ 1" boxes
// joined by int holders, and a recorder.  The trigger fires right to left:
// its rightmost outlet sends the number into the first segment, whose end
// is stored in the first holder; each next outlet bangs a holder into the
// next segment; the last segment ends in the recorder.  So no call chain is
// deeper than one segment, and the recorder gets the input plus N.  Both
// programs get the same patch (".zampat" here, ".pd" for pd) and both are
// checked: a wrong result fails the run.
//
// BM_Open/N: in process, the file opened and one number sent through it
//   (the patch freed outside the timing); "per_box_us" is the time beyond
//   the N = 0 patch per box.  pd opens the same file through "pd open"
//   inside one pd process, timed with its own clock ([realtime]).
// BM_Run/N: one number through the loaded patch; "ns_per_plus" is the time
//   beyond the N = 0 patch per "+ 1" (segments of 900; the runs of 10, 100
//   and 990 are one plain chain).
// BM_Process/N: a whole program started, the patch opened, one number
//   sent and checked, the program ended: this project's headless kernel
//   (this program started again in its child mode) against
//   "pd -nogui -batch", alternated run by run.  "startup_ms",
//   "first_open_ms" and "shutdown_ms" are the child's own clock: starting
//   the kernel, its first open (what the first box of a session costs),
//   and freeing the patch and shutting the kernel down.
// Counters beginning "pd_" are pd's figures, "x_pd" the ratio
// project / pd of the figure beside it.
#include <benchmark/benchmark.h>

#include "zam/zam.h"
#include "tests/support/private_folder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// ---- The patch, in both formats. ----

constexpr int kSegment = 900;

struct Plan {
    int n = 0;       // "+ 1" boxes
    int segment = 0; // longest run of "+ 1" between holders
    int tag = 0;     // names of the receive and the recorder
};

int segments(const Plan &p) { return p.n == 0 ? 1 : (p.n + p.segment - 1) / p.segment; }

// The boxes and cords of the patch, in an order both formats share: box 0
// the receive, 1 the trigger, then each segment's "+ 1" boxes followed by
// its holder (none after the last), then the recorder.
struct Graph {
    struct Box {
        std::string ours, pd;
    };
    std::vector<Box> boxes;
    std::vector<int> cords; // from, outlet, to, inlet
};

Graph graph(const Plan &p) {
    Graph g;
    const int k = segments(p);
    const std::string tag = std::to_string(p.tag);
    g.boxes.push_back({"r openrun_in_" + tag, "r openrun_in_" + tag});
    std::string t = "t";
    for (int i = 1; i < k; i++) t += " b";
    t += " i";
    g.boxes.push_back({t, t});
    auto cord = [&](int a, int o, int b, int i) { g.cords.insert(g.cords.end(), {a, o, b, i}); };
    cord(0, 0, 1, 0);
    int from = 1, from_outlet = k - 1, left = p.n;
    for (int s = 0; s < k; s++) {
        const int len = std::min(left, p.segment);
        left -= len;
        for (int i = 0; i < len; i++) {
            g.boxes.push_back({"+ 1", "+ 1"});
            const int id = static_cast<int>(g.boxes.size()) - 1;
            cord(from, from_outlet, id, 0);
            from = id;
            from_outlet = 0;
        }
        if (s + 1 < k) { // the holder: stores the segment's end, banged by the next outlet
            g.boxes.push_back({"i", "i"});
            const int holder = static_cast<int>(g.boxes.size()) - 1;
            cord(from, from_outlet, holder, 1);
            cord(1, k - 2 - s, holder, 0);
            from = holder;
            from_outlet = 0;
        }
    }
    g.boxes.push_back({"openrun_recorder " + tag, "v openrun_result_" + tag});
    cord(from, from_outlet, static_cast<int>(g.boxes.size()) - 1, 0);
    return g;
}

std::string ours_text(const Graph &g) {
    std::string s = "{\n\t\"patcher\" : {\n\t\t\"fileversion\" : 1,\n\t\t\"boxes\" : [\n";
    char buf[320];
    for (size_t i = 0; i < g.boxes.size(); i++) {
        std::snprintf(buf, sizeof buf,
                      "\t\t\t{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-%zu\", \"text\" : \"%s\", "
                      "\"patching_rect\" : [ %zu.0, %zu.0, 50.0, 22.0 ] } }%s\n",
                      i, g.boxes[i].ours.c_str(), 20 + 60 * (i % 20), 20 + 30 * (i / 20),
                      i + 1 < g.boxes.size() ? "," : "");
        s += buf;
    }
    s += "\t\t],\n\t\t\"lines\" : [\n";
    for (size_t c = 0; c < g.cords.size(); c += 4) {
        std::snprintf(buf, sizeof buf,
                      "\t\t\t{ \"patchline\" : { \"source\" : [ \"obj-%d\", %d ], \"destination\" : [ \"obj-%d\", %d ] "
                      "} }%s\n",
                      g.cords[c], g.cords[c + 1], g.cords[c + 2], g.cords[c + 3], c + 4 < g.cords.size() ? "," : "");
        s += buf;
    }
    return s + "\t\t]\n\t}\n}\n";
}

std::string pd_text(const Graph &g) {
    std::string s = "#N canvas 0 50 1200 800 12;\n";
    char buf[200];
    for (size_t i = 0; i < g.boxes.size(); i++) {
        std::snprintf(buf, sizeof buf, "#X obj %zu %zu %s;\n", 20 + 60 * (i % 20), 20 + 30 * (i / 20),
                      g.boxes[i].pd.c_str());
        s += buf;
    }
    for (size_t c = 0; c < g.cords.size(); c += 4) {
        std::snprintf(buf, sizeof buf, "#X connect %d %d %d %d;\n", g.cords[c], g.cords[c + 1], g.cords[c + 2],
                      g.cords[c + 3]);
        s += buf;
    }
    return s;
}

// A pd patch written box by box (the drivers that time pd from inside).
struct PdPatch {
    std::string text = "#N canvas 0 50 800 600 12;\n";
    int count = 0;
    int add(const std::string &kind, const std::string &body) {
        text += "#X " + kind + " 10 " + std::to_string(10 + 20 * count) + " " + body + ";\n";
        return count++;
    }
    int obj(const std::string &body) { return add("obj", body); }
    int msg(const std::string &body) { return add("msg", body); }
    void connect(int a, int o, int b, int i) {
        text += "#X connect " + std::to_string(a) + " " + std::to_string(o) + " " + std::to_string(b) + " " +
                std::to_string(i) + ";\n";
    }
    // A running sum: each number in adds to it; bang `out` for the total.
    int sum(int *out) {
        const int plus = obj("+");
        *out = obj("f");
        connect(plus, 0, plus, 1);
        connect(plus, 0, *out, 1);
        return plus;
    }
};

// ---- The files. ----

std::string g_folder;
short g_path = 0;
std::map<int, Plan> g_plans; // by tag

void write_file(const std::string &name, const std::string &text) {
    FILE *fp = std::fopen((g_folder + "/" + name).c_str(), "wb");
    if (!fp || std::fwrite(text.data(), 1, text.size(), fp) != text.size()) std::abort();
    std::fclose(fp);
}

std::string ours_name(int tag) { return "openrun_" + std::to_string(tag) + ".zampat"; }
std::string pd_name(int tag) { return "openrun_" + std::to_string(tag) + ".pd"; }

const Plan &plan(int n, int segment) {
    for (auto &e : g_plans)
        if (e.second.n == n && e.second.segment == segment) return e.second;
    Plan p{n, segment, static_cast<int>(g_plans.size())};
    const Graph g = graph(p);
    write_file(ours_name(p.tag), ours_text(g));
    write_file(pd_name(p.tag), pd_text(g));
    return g_plans[p.tag] = p;
}

// ---- This project: the recorder and the in-process steps. ----

struct Recorder {
    t_object ob;
    long tag;
};
t_class *s_recorder = nullptr;
std::map<long, t_atom_long> g_recorded;
t_atom_long *g_slot[64] = {};

void *recorder_new(t_atom_long tag) {
    if (tag < 0 || tag >= 64) return nullptr;
    auto *x = static_cast<Recorder *>(object_alloc(s_recorder));
    if (x) {
        x->tag = static_cast<long>(tag);
        if (!g_slot[tag]) g_slot[tag] = &g_recorded[x->tag];
    }
    return x;
}
void recorder_int(Recorder *x, t_atom_long v) { *g_slot[x->tag] = v; }

void setup_kernel() {
    if (s_recorder) return;
    zam_startup();
    s_recorder = class_new("openrun_recorder", as_method(recorder_new), nullptr, sizeof(Recorder), nullptr, A_LONG, 0);
    class_addmethod(s_recorder, as_method(recorder_int), "int", A_LONG, 0);
    class_register(gensym("box"), s_recorder);
}

void setup_folder(const char *folder) {
    g_folder = folder;
    char filename[PATH_CHAR_MAX] = {0};
    if (path_frompathname((g_folder + "/").c_str(), &g_path, filename) != 0) std::abort();
}

t_object *sender_for(int tag) {
    t_atom a;
    atom_setsym(&a, gensym(("openrun_in_" + std::to_string(tag)).c_str()));
    return static_cast<t_object *>(typedmess(gensym("#N")->s_thing, gensym("s"), 1, &a));
}

void send_int(t_object *sender, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    typedmess(sender, ps_int, 1, &a);
}

// Opens the patch of `tag` and sends `input` through it; null when the
// patch did not open or computed a wrong number.
t_object *open_and_send(int tag, t_object *sender, t_atom_long input) {
    auto *p = static_cast<t_object *>(fileload(ours_name(tag).c_str(), g_path));
    if (!p) return nullptr;
    g_recorded[tag] = -1;
    send_int(sender, input);
    if (g_recorded[tag] != input + g_plans[tag].n) {
        object_free(p);
        return nullptr;
    }
    return p;
}

// ---- Child processes. ----

struct Child {
    bool ok = false;
    double ms = 0;   // start to end, measured by the parent
    std::string out; // standard output and error
};

Child run(const std::vector<std::string> &args) {
    Child c;
    int pipefd[2];
    if (pipe(pipefd) != 0) return c;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(pipefd[1]);
    if (err == 0) {
        char buf[4096];
        ssize_t got;
        while ((got = read(pipefd[0], buf, sizeof buf)) > 0) c.out.append(buf, static_cast<size_t>(got));
        int status = 0;
        waitpid(pid, &status, 0);
        c.ms = ms_since(t0);
        c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    close(pipefd[0]);
    return c;
}

// The numbers printed after `key` on a line of `out`.
std::vector<double> numbers_after(const std::string &out, const std::string &key) {
    std::vector<double> v;
    const size_t at = out.find(key);
    if (at == std::string::npos) return v;
    const char *p = out.c_str() + at + key.size();
    for (;;) {
        char *end = nullptr;
        const double d = std::strtod(p, &end);
        if (end == p) break;
        v.push_back(d);
        p = end;
        if (*p == '\n') break;
    }
    return v;
}

// The child mode of this program: one whole run of the kernel.
int child_main(const char *folder, int tag, int n, t_atom_long input) {
    const auto t0 = Clock::now();
    setup_kernel();
    const double startup = ms_since(t0);
    setup_folder(folder);
    g_plans[tag] = Plan{n, 0, tag};
    t_object *sender = sender_for(tag);
    const auto t1 = Clock::now();
    t_object *p = sender ? open_and_send(tag, sender, input) : nullptr;
    const double open = ms_since(t1);
    const auto t2 = Clock::now();
    if (p) object_free(p);
    if (sender) freeobject(sender);
    zam_shutdown();
    std::printf("openrun-child: %.4f %.4f %.4f\n", startup, open, ms_since(t2));
    return p ? 0 : 1;
}

// ---- Pure Data. ----

const std::string &pd_program() {
    static const std::string pd = [] {
        const char *env = std::getenv("ZAM_BENCH_PD");
        std::string name = env && *env ? env : "pd";
        const Child c = run({name, "-version"});
        return c.ok && c.out.find("Pd-") != std::string::npos ? name : std::string();
    }();
    return pd;
}

std::vector<std::string> pd_args(const std::vector<std::string> &opens) {
    std::vector<std::string> a = {pd_program(), "-nogui", "-noaudio", "-nomidi", "-noprefs", "-stderr", "-batch"};
    for (const std::string &f : opens) {
        a.push_back("-open");
        a.push_back(g_folder + "/" + f);
    }
    return a;
}

// pd's mean milliseconds to open the patch of `tag` and send one number,
// over `reps` opens inside one pd process; negative when pd is missing
// or the patch computed a wrong number.
double pd_open_ms(int tag, int reps) {
    if (pd_program().empty()) return -1;
    const Plan &p = g_plans[tag];
    const std::string t = std::to_string(tag);
    PdPatch d;
    const int lb = d.obj("loadbang");
    const int top = d.obj("t b b b");
    const int count = d.msg(std::to_string(reps));
    const int until = d.obj("until");
    const int ctr = d.obj("f");
    const int inc = d.obj("+ 1");
    const int step = d.obj("t b b f b b");
    const int timer = d.obj("realtime");
    const int open = d.msg("\\; pd open " + pd_name(tag) + " " + g_folder);
    const int send = d.obj("s openrun_in_" + t);
    const int after = d.obj("t b b");
    const int value = d.obj("v openrun_result_" + t);
    const int minus = d.obj("-");
    const int wrong = d.obj("!= " + std::to_string(p.n));
    const int close = d.msg("\\; pd-" + pd_name(tag) + " menuclose 1");
    int time_total = 0, wrong_total = 0;
    const int time_sum = d.sum(&time_total);
    const int wrong_sum = d.sum(&wrong_total);
    const int report = d.obj("t b b");
    const int pack = d.obj("pack f f");
    const int print = d.obj("print openrun-pd");
    const int quit = d.msg("\\; pd quit");
    d.connect(lb, 0, top, 0);
    d.connect(top, 2, count, 0);
    d.connect(count, 0, until, 0);
    d.connect(until, 0, ctr, 0);
    d.connect(ctr, 0, inc, 0);
    d.connect(inc, 0, ctr, 1);
    d.connect(ctr, 0, step, 0);
    d.connect(step, 4, timer, 0);
    d.connect(step, 3, open, 0);
    d.connect(step, 2, send, 0);
    d.connect(step, 2, minus, 1);
    d.connect(step, 1, timer, 1);
    d.connect(timer, 0, time_sum, 0);
    d.connect(step, 0, after, 0);
    d.connect(after, 1, value, 0);
    d.connect(value, 0, minus, 0);
    d.connect(minus, 0, wrong, 0);
    d.connect(wrong, 0, wrong_sum, 0);
    d.connect(after, 0, close, 0);
    d.connect(top, 1, report, 0);
    d.connect(report, 1, wrong_total, 0);
    d.connect(wrong_total, 0, pack, 1);
    d.connect(report, 0, time_total, 0);
    d.connect(time_total, 0, pack, 0);
    d.connect(pack, 0, print, 0);
    d.connect(top, 0, quit, 0);
    const std::string driver = "openrun_open_driver_" + t + ".pd";
    write_file(driver, d.text);
    const Child c = run(pd_args({driver}));
    const std::vector<double> v = numbers_after(c.out, "openrun-pd:");
    if (!c.ok || v.size() != 2 || v[1] != 0) return -1;
    return v[0] / reps;
}

// pd's nanoseconds per number sent through the patch of `tag` (already
// open), and through the N = 0 patch `zero` beside it, over `count`
// numbers each; negative when pd is missing or a result is wrong.
std::pair<double, double> pd_run_ns(int tag, int zero, int count) {
    if (pd_program().empty()) return {-1, -1};
    PdPatch d;
    const int lb = d.obj("loadbang");
    const int top = d.obj("t b b b");
    const int quit = d.msg("\\; pd quit");
    d.connect(lb, 0, top, 0);
    d.connect(top, 0, quit, 0);
    // One timed loop per patch: reset the clock, send 0 .. count - 1, read
    // the clock and the recorder.
    auto loop = [&](int t, int outlet) {
        const std::string ts = std::to_string(t);
        const int go = d.obj("t b b b b");
        const int timer = d.obj("realtime");
        const int n = d.msg(std::to_string(count));
        const int until = d.obj("until");
        const int ctr = d.obj("f");
        const int inc = d.obj("+ 1");
        const int send = d.obj("s openrun_in_" + ts);
        const int value = d.obj("v openrun_result_" + ts);
        const int pack = d.obj("pack f f");
        const int print = d.obj("print openrun-pd-" + ts);
        d.connect(top, outlet, go, 0);
        d.connect(go, 3, timer, 0);
        d.connect(go, 2, n, 0);
        d.connect(n, 0, until, 0);
        d.connect(until, 0, ctr, 0);
        d.connect(ctr, 0, inc, 0);
        d.connect(inc, 0, ctr, 1);
        d.connect(ctr, 0, send, 0);
        d.connect(go, 1, value, 0);
        d.connect(value, 0, pack, 1);
        d.connect(go, 0, timer, 1);
        d.connect(timer, 0, pack, 0);
        d.connect(pack, 0, print, 0);
    };
    loop(tag, 2);
    loop(zero, 1);
    const std::string driver = "openrun_run_driver_" + std::to_string(tag) + ".pd";
    write_file(driver, d.text);
    const Child c = run(pd_args({pd_name(tag), pd_name(zero), driver}));
    auto one = [&](int t) {
        const std::vector<double> v = numbers_after(c.out, "openrun-pd-" + std::to_string(t) + ":");
        if (!c.ok || v.size() != 2 || v[1] != count - 1 + g_plans[t].n) return -1.0;
        return v[0] * 1e6 / count;
    };
    return {one(tag), one(zero)};
}

// One whole pd run: open the patch, send `input`, print the recorder, quit.
bool pd_process(int tag, t_atom_long input, double *ms) {
    const std::string t = std::to_string(tag);
    const std::string check = "openrun_check_" + t + ".pd";
    static std::map<int, bool> written;
    if (!written[tag]) {
        PdPatch d;
        const int lb = d.obj("loadbang");
        const int top = d.obj("t b b b");
        const int in = d.msg(std::to_string(input));
        const int send = d.obj("s openrun_in_" + t);
        const int value = d.obj("v openrun_result_" + t);
        const int print = d.obj("print openrun-pd");
        const int quit = d.msg("\\; pd quit");
        d.connect(lb, 0, top, 0);
        d.connect(top, 2, in, 0);
        d.connect(in, 0, send, 0);
        d.connect(top, 1, value, 0);
        d.connect(value, 0, print, 0);
        d.connect(top, 0, quit, 0);
        write_file(check, d.text);
        written[tag] = true;
    }
    const Child c = run(pd_args({pd_name(tag), check}));
    const std::vector<double> v = numbers_after(c.out, "openrun-pd:");
    *ms = c.ms;
    return c.ok && v.size() == 1 && v[0] == input + g_plans[tag].n;
}

// ---- The benchmarks. ----

std::map<int, double> g_open_ms, g_pd_open_ms; // by N, for the per-box figures

void setup() {
    setup_kernel();
    if (g_folder.empty()) {
        const std::string folder = zamtest::private_folder("zam_bench_openrun_");
        if (folder.empty()) std::abort();
        setup_folder(folder.c_str());
    }
}

void BM_Open(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    const Plan &p = plan(n, kSegment);
    t_object *sender = sender_for(p.tag);
    t_atom_long input = 0;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        t_object *x = open_and_send(p.tag, sender, input++);
        const double ms = ms_since(t0);
        if (!x) {
            state.SkipWithError("the patch did not open or computed a wrong number");
            break;
        }
        state.SetIterationTime(ms / 1000);
        total += ms;
        object_free(x);
    }
    freeobject(sender);
    const double mean = total / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    g_open_ms[n] = mean;
    state.SetLabel("N = " + std::to_string(n));
    if (n > 0 && g_open_ms.count(0)) state.counters["per_box_us"] = (mean - g_open_ms[0]) * 1000 / n;
    const int reps = n >= 10000 ? 3 : n >= 1000 ? 30 : n >= 100 ? 200 : 1000;
    const double pd = pd_open_ms(p.tag, reps);
    if (pd >= 0) {
        g_pd_open_ms[n] = pd;
        state.counters["pd_ms"] = pd;
        state.counters["x_pd"] = mean / pd;
        if (n > 0 && g_pd_open_ms.count(0) && state.counters.count("per_box_us")) {
            const double pd_box = (pd - g_pd_open_ms[0]) * 1000 / n;
            state.counters["pd_per_box_us"] = pd_box;
            state.counters["x_pd_per_box"] = state.counters["per_box_us"] / pd_box;
        }
    } else if (!pd_program().empty()) {
        state.SkipWithError("pd opened the patch but computed a wrong number");
    }
}
BENCHMARK(BM_Open)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Numbers sent for the figures of BM_Run: about 2e7 hops, at least 200
// numbers, at most 100,000 (pd prints six digits: the last number sent
// stays below a million).
t_atom_long messages_for(int n) { return std::clamp<t_atom_long>(20000000 / (n + 10), 200, 100000); }

void BM_Run(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    const int segment = static_cast<int>(state.range(1));
    const Plan &p = plan(n, segment);
    const Plan &zero = plan(0, segment);
    t_object *sender = sender_for(p.tag), *zero_sender = sender_for(zero.tag);
    t_object *x = open_and_send(p.tag, sender, 0);
    t_object *z = open_and_send(zero.tag, zero_sender, 0);
    if (!x || !z) {
        state.SkipWithError("the patch did not open or computed a wrong number");
        return;
    }
    t_atom_long input = 0;
    for (auto _ : state) send_int(sender, input++);
    const bool ok = g_recorded[p.tag] == input - 1 + n;
    // The same count of numbers through the N = 0 patch, for the time the
    // receive, trigger and recorder take.
    const t_atom_long count = messages_for(n);
    auto timed = [&](t_object *s, int tag) {
        const auto t0 = Clock::now();
        for (t_atom_long i = 0; i < count; i++) send_int(s, i);
        const double ns = ms_since(t0) * 1e6 / static_cast<double>(count);
        return g_recorded[tag] == count - 1 + g_plans[tag].n ? ns : -1.0;
    };
    const double ns_n = timed(sender, p.tag), ns_0 = timed(zero_sender, zero.tag);
    object_free(x);
    object_free(z);
    freeobject(sender);
    freeobject(zero_sender);
    if (!ok || ns_n < 0 || ns_0 < 0) {
        state.SkipWithError("the patch computed a wrong number");
        return;
    }
    state.SetLabel("N = " + std::to_string(n) + (segment == kSegment ? "" : ", one chain"));
    state.counters["ns_per_message"] = ns_n;
    if (n > 0) state.counters["ns_per_plus"] = (ns_n - ns_0) / n;
    const auto pd = pd_run_ns(p.tag, zero.tag, static_cast<int>(count));
    if (pd.first >= 0 && pd.second >= 0) {
        state.counters["pd_ns_per_message"] = pd.first;
        state.counters["x_pd"] = ns_n / pd.first;
        if (n > 0) {
            const double pd_plus = (pd.first - pd.second) / n;
            state.counters["pd_ns_per_plus"] = pd_plus;
            state.counters["x_pd_per_plus"] = ((ns_n - ns_0) / n) / pd_plus;
        }
    } else if (!pd_program().empty()) {
        state.SkipWithError("pd computed a wrong number");
    }
}
BENCHMARK(BM_Run)
    ->Args({0, kSegment})
    ->Args({1000, kSegment})
    ->Args({10000, kSegment})
    ->Args({10, 990})
    ->Args({100, 990})
    ->Args({990, 990})
    ->Unit(benchmark::kNanosecond);

void BM_Process(benchmark::State &state) {
    setup();
    const int n = static_cast<int>(state.range(0));
    const Plan &p = plan(n, kSegment);
    const std::vector<std::string> args = {"/proc/self/exe", "--openrun-child", g_folder, std::to_string(p.tag),
                                           std::to_string(n), "5"};
    double pd_total = 0, startup = 0, first_open = 0, shutdown = 0;
    long pd_runs = 0;
    bool pd_ok = true;
    std::vector<double> times;
    for (auto _ : state) {
        const Child c = run(args);
        const std::vector<double> v = numbers_after(c.out, "openrun-child:");
        if (!c.ok || v.size() != 3) {
            state.SkipWithError(("the child failed: " + c.out).c_str());
            return;
        }
        state.SetIterationTime(c.ms / 1000);
        times.push_back(c.ms);
        startup += v[0];
        first_open += v[1];
        shutdown += v[2];
        if (!pd_program().empty()) {
            double ms = 0;
            pd_ok = pd_ok && pd_process(p.tag, 5, &ms);
            pd_total += ms;
            pd_runs++;
        }
    }
    const double it = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetLabel("N = " + std::to_string(n));
    state.counters["startup_ms"] = startup / it;
    state.counters["first_open_ms"] = first_open / it;
    state.counters["shutdown_ms"] = shutdown / it;
    if (!pd_ok) {
        state.SkipWithError("pd computed a wrong number");
    } else if (pd_runs > 0) {
        const double pd = pd_total / static_cast<double>(pd_runs);
        state.counters["pd_ms"] = pd;
        double ours = 0;
        for (double t : times) ours += t;
        state.counters["x_pd"] = ours / static_cast<double>(times.size()) / pd;
    }
}
BENCHMARK(BM_Process)->Arg(0)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (argc == 6 && std::strcmp(argv[1], "--openrun-child") == 0)
        return child_main(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
