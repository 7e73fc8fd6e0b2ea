// Collectives: opening a collective file of 1,000 entries (reading its
// directory), and finding one name in it, directly and through the file
// search; std::unordered_map lookups of the same names are the reference.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kEntries = 1000;

struct Kernel {
    Kernel() { zam_startup(); }
    ~Kernel() { zam_shutdown(); }
};

// A collective file of kEntries small text entries in a temporary folder.
struct CollectiveFile {
    std::string folder;
    short path = 0;
    std::vector<std::string> names;

    CollectiveFile() {
        // This static finishes construction before the CollectiveFile does, so at exit it is
        // destroyed after it, and the kernel is still running while the file is removed.
        static Kernel kernel;
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zamcoll-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        // Resolves symbolic links in the temporary path; if that fails the unresolved name is
        // used, and free accepts the null.
        char *real = realpath(tmpl, nullptr);
        folder = real ? real : tmpl;
        free(real);
        char name[PATH_CHAR_MAX];
        if (path_frompathname(("Boot:" + folder).c_str(), &path, name) != 0) return;
        t_xpcoll *w = nullptr;
        if (xpcoll_beginwrite("bench.zxf", path, &w) != 0) return;
        // One 64-byte block serves as the content of all the entries. It stays owned here, which
        // is why it is freed once, after the loop.
        t_handle h = sysmem_newhandle(64);
        memset(*h, 'x', 64);
        for (int i = 0; i < kEntries; i++) {
            names.push_back("Entry_" + std::to_string(i) + ".txt");
            xpcoll_addhandle(w, h, names.back().c_str(), ZAM_FOURCC('T', 'E', 'X', 'T'), 0, 0, 0, 0);
        }
        sysmem_freehandle(h);
        xpcoll_endwrite(w);
        object_free(w);
    }
    // The file goes first, since rmdir removes only an empty folder.
    ~CollectiveFile() {
        unlink((folder + "/bench.zxf").c_str());
        rmdir(folder.c_str());
    }
};

// The file is written on the first call. Each benchmark calls this before its loop, so the writing
// is never timed.
CollectiveFile &file() {
    static CollectiveFile f;
    return f;
}

void BM_OpenCollectiveOf1000Entries(benchmark::State &state) {
    CollectiveFile &f = file();
    for (auto _ : state) {
        // Opening and freeing are both timed. Items are counted as entries, so one pass adds
        // 1,000.
        t_xpcoll *x = xpcoll_open("bench.zxf", f.path, ZAM_FOURCC('z', 'x', '@', 'c'), 0, 0, nullptr);
        benchmark::DoNotOptimize(x);
        if (x) xpcoll_free(x);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_OpenCollectiveOf1000Entries);

// Names that differ in case from the stored ones, spread over the list.
std::vector<std::string> probes() {
    std::vector<std::string> out;
    // Steps of 37 from 0 reach 999 exactly, which gives 28 names including the first and the last
    // entry.
    for (int i = 0; i < kEntries; i += 37) out.push_back("ENTRY_" + std::to_string(i) + ".TXT");
    return out;
}

void BM_FindEntryByName(benchmark::State &state) {
    CollectiveFile &f = file();
    t_xpcoll *x = xpcoll_open("bench.zxf", f.path, ZAM_FOURCC('z', 'x', '@', 'c'), 0, 0, nullptr);
    const std::vector<std::string> p = probes();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(xpcoll_getnamedentry(x, p[i].c_str()));
        if (++i == p.size()) i = 0;
    }
    xpcoll_free(x);
}
BENCHMARK(BM_FindEntryByName);

void BM_LocateEntryThroughTheFileSearch(benchmark::State &state) {
    CollectiveFile &f = file();
    // The search below is not given x; the collective is simply held open until the loop has
    // ended.
    t_xpcoll *x = xpcoll_open("bench.zxf", f.path, ZAM_FOURCC('z', 'x', '@', 'c'), 0, 0, nullptr);
    const std::vector<std::string> p = probes();
    size_t i = 0;
    char name[PATH_CHAR_MAX];
    for (auto _ : state) {
        // The search takes a writable name buffer, so the name is copied in afresh and the outputs
        // reset on every pass. That small cost is part of the time.
        snprintf(name, sizeof name, "%s", p[i].c_str());
        short path = 0;
        t_fourcc type = 0;
        benchmark::DoNotOptimize(locatefile_extended(name, &path, &type, nullptr, 0));
        if (++i == p.size()) i = 0;
    }
    xpcoll_free(x);
}
BENCHMARK(BM_LocateEntryThroughTheFileSearch);

// The reference: lower-casing the name and one hash lookup.
void BM_ReferenceUnorderedMapLookup(benchmark::State &state) {
    std::unordered_map<std::string, int> map;
    // The keys are stored in lower case, so a probe matches only after folding: "ENTRY_37.TXT"
    // becomes "entry_37.txt" and finds 37.
    for (int i = 0; i < kEntries; i++) map["entry_" + std::to_string(i) + ".txt"] = i;
    const std::vector<std::string> p = probes();
    size_t i = 0;
    for (auto _ : state) {
        std::string key = p[i];
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        for (char &c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        benchmark::DoNotOptimize(map.find(key));
        if (++i == p.size()) i = 0;
    }
}
BENCHMARK(BM_ReferenceUnorderedMapLookup);

} // namespace

BENCHMARK_MAIN();
