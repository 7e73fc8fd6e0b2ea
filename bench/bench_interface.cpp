// The interface definition file: loading the program's own
// "zaminterface.json" (commands, menus, the menu bar and toolbars, as at
// start-up), against the whole of start-up for scale; and finding a
// command by message and by command id.  A std::unordered_map from name to
// a pointer runs beside the look-ups as the reference.  And the update of
// the largest menu before it opens.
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

// Before a menu opens: the largest menu of the program's menu bar asks
// every item's receiver "updatecommand" (no window is open, as at start).
void BM_UpdateLargestMenu(benchmark::State &state) {
    kernel();
    t_jmenu *largest = nullptr;
    if (t_jmenubar *bar = jmenubar_getapplication()) {
        const t_atom_long n = linklist_getsize(bar->b_menus);
        for (t_atom_long i = 0; i < n; i++) {
            auto *m = static_cast<t_jmenu *>(linklist_getindex(bar->b_menus, i));
            if (m && (!largest || linklist_getsize(m->m_items) > linklist_getsize(largest->m_items))) largest = m;
        }
    }
    if (!largest) {
        state.SkipWithError("no menu bar");
        return;
    }
    for (auto _ : state) interface_setmenus_forwindow(nullptr, largest->m_native);
    state.counters["items"] = static_cast<double>(linklist_getsize(largest->m_items));
}
BENCHMARK(BM_UpdateLargestMenu)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
