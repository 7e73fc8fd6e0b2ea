// The interface definition file: loading the program's own
// "zaminterface.json" (commands, menus, the menu bar and toolbars, as at
// start-up), against the whole of start-up for scale; and finding a
// command by message and by command id.  A std::unordered_map from name to
// a pointer runs beside the look-ups as the reference.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

double s_startup_ms = 0;

struct Kernel {
    Kernel() {
        const auto t0 = std::chrono::steady_clock::now();
        zam_startup();
        s_startup_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
};
Kernel &kernel() {
    static Kernel k;
    return k;
}

short interfaces_folder() {
    short folder = 0;
    path_sysnameinpath("interfaces", &folder);
    return folder;
}

// Loading the file again builds every command, menu and toolbar again.
void BM_LoadInterfaceFile(benchmark::State &state) {
    kernel();
    const short folder = interfaces_folder();
    for (auto _ : state) benchmark::DoNotOptimize(jmenu_interface_fromfile("zaminterface.json", folder));
    state.counters["startup_ms"] = s_startup_ms;
}
BENCHMARK(BM_LoadInterfaceFile)->Unit(benchmark::kMillisecond);

std::vector<t_symbol *> messages() {
    std::vector<t_symbol *> v;
    for (const char *m : {"quit", "newjpatcher", "save", "cut", "paste", "zamwindow", "snaptogrid", "about",
                          "traceenable", "closeall", "undo", "selectall", "encapsulate", "docintro", "jopen", "dup"})
        v.push_back(gensym(m));
    return v;
}

void BM_LookupByMessage(benchmark::State &state) {
    kernel();
    const std::vector<t_symbol *> names = messages();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(jcommand_lookup(names[i++ & 15]));
}
BENCHMARK(BM_LookupByMessage);

void BM_LookupById(benchmark::State &state) {
    kernel();
    std::vector<t_atom_long> ids;
    for (t_symbol *m : messages())
        if (t_jcommand *c = jcommand_lookup(m)) ids.push_back(c->c_id);
    while (ids.size() < 16) ids.push_back(ids.empty() ? 1 : ids.front());
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(jcommand_fromid(ids[i++ & 15]));
}
BENCHMARK(BM_LookupById);

// The reference: a hash map from symbol to pointer.
void BM_ReferenceHashMap(benchmark::State &state) {
    kernel();
    std::unordered_map<t_symbol *, void *> map;
    const std::vector<t_symbol *> names = messages();
    for (t_symbol *s : names) map[s] = s;
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(map.find(names[i++ & 15]));
}
BENCHMARK(BM_ReferenceHashMap);

} // namespace

BENCHMARK_MAIN();
