// The plug-in interface hand-over at start-up: loading the framework
// library, abi_set and every setter, and unloading it again; and, beside
// it, looking up the setter of every listed name (1,802 look-ups, those
// whose function does not exist yet included) in the loaded library.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "kernel_bench_main.h"
#include "system/macho/machoglue_internal.h"

namespace {

// The folder that holds ZamAPI.framework.
std::string frameworks_folder() {
    std::string lib = ZAM_FRAMEWORK_LIB;
    lib = lib.substr(0, lib.rfind('/'));  // ZamAPI.framework
    return lib.substr(0, lib.rfind('/')); // Frameworks
}

std::vector<std::string> listed_setters() {
    std::vector<std::string> out;
#define ZAM_INTERFACE_ENTRY(group, name, function) out.push_back("fset_" #name);
#define ZAM_INTERFACE_ABSENT(group, name) out.push_back("fset_" #name);
#include "zam_interface.h"
#undef ZAM_INTERFACE_ENTRY
#undef ZAM_INTERFACE_ABSENT
    return out;
}

void BM_HandOver(benchmark::State &state) {
    machoglue_close();
    machoglue::set_folders(frameworks_folder().c_str(), "");
    for (auto _ : state) {
        machoglue_init();
        state.PauseTiming();
        if (!machoglue::bundle() || machoglue::missing() != 0) {
            state.SkipWithError("the framework did not load whole");
            break;
        }
        machoglue_close();
        state.ResumeTiming();
    }
    state.counters["setters"] = static_cast<double>(machoglue::handed());
    machoglue_close();
    machoglue::default_folders();
}
BENCHMARK(BM_HandOver)->Unit(benchmark::kMillisecond);

void BM_LookUpEveryListedSetter(benchmark::State &state) {
    void *h = dlopen(ZAM_FRAMEWORK_LIB, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        state.SkipWithError("the framework did not load");
        return;
    }
    const std::vector<std::string> names = listed_setters();
    long found = 0;
    for (auto _ : state) {
        found = 0;
        for (const std::string &n : names) found += dlsym(h, n.c_str()) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.counters["look-ups"] = static_cast<double>(names.size());
    state.counters["found"] = static_cast<double>(found);
    dlclose(h);
}
BENCHMARK(BM_LookUpEveryListedSetter)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return run_benchmarks_in_kernel(argc, argv); }
