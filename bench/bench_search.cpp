// Locating files with 20,000 files on the search path, and the start-up
// scan that fills the path cache from that search path.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 200; // 20,000 files in all

struct Kernel {
    Kernel() { zam_startup(); }
    ~Kernel() { zam_shutdown(); }
};

// A search root of kFolders subfolders with kFilesPerFolder files each,
// added to the search list once.
struct SearchTree {
    std::string root;
    short rootpath = 0;
    std::vector<short> folders;

    SearchTree() {
        static Kernel kernel;
        char tmpl[] = "/tmp/zamsearch-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        char *real = realpath(tmpl, nullptr);
        root = real ? real : tmpl;
        free(real);
        for (int d = 0; d < kFolders; ++d) {
            std::string dir = root + "/folder" + std::to_string(d);
            mkdir(dir.c_str(), 0755);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                std::string file = dir + "/f_" + std::to_string(d * kFilesPerFolder + f) + ".txt";
                int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) close(fd);
            }
        }
        char name[PATH_CHAR_MAX];
        short p = 0;
        std::string abs = "Boot:" + root;
        if (path_frompathname(abs.c_str(), &p, name) == 0) rootpath = p;
        path_addpath(rootpath, 1, 0);
        for (t_pathlink *e = g_pathlist_search; e; e = e->l_next)
            if (e->l_root == rootpath) folders.push_back(e->l_path);
    }
    ~SearchTree() {
        if (rootpath) path_removepath(rootpath);
        if (!root.empty())
            nftw(root.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
                 FTW_DEPTH | FTW_PHYS);
    }
};

SearchTree &tree() {
    static SearchTree t;
    return t;
}

const t_fourcc kPatchers[] = {ZAM_FOURCC('J', 'S', 'O', 'N'), ZAM_FOURCC('z', 'a', 'm', 'b'),
                              ZAM_FOURCC('T', 'E', 'X', 'T')};

void locate(benchmark::State &state, const char *asked, const t_fourcc *list, short count, short expect) {
    SearchTree &t = tree();
    char name[PATH_CHAR_MAX];
    short path = 0;
    t_fourcc type = 0;
    bool ok = true;
    for (auto _ : state) {
        strcpy(name, asked);
        short r = locatefile_extended(name, &path, &type, list, count);
        ok = ok && r == expect;
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(std::to_string(t.folders.size()) + " folders" + (ok ? "" : " (unexpected result)"));
}

// The whole name, found through the cache's name table.
void BM_locatefile_extended_hit(benchmark::State &state) { locate(state, "f_12345.txt", nullptr, 0, 0); }
BENCHMARK(BM_locatefile_extended_hit);

// A bare name with the patcher types, found through the stem table.
void BM_locatefile_extended_hit_bare(benchmark::State &state) { locate(state, "f_12345", kPatchers, 3, 0); }
BENCHMARK(BM_locatefile_extended_hit_bare);

void BM_locatefile_extended_miss(benchmark::State &state) { locate(state, "no_such_file.txt", nullptr, 0, 1); }
BENCHMARK(BM_locatefile_extended_miss);

void BM_locatefile_extended_miss_bare(benchmark::State &state) { locate(state, "no_such_file", kPatchers, 3, 1); }
BENCHMARK(BM_locatefile_extended_miss_bare);

// The start-up scan: a new cache filled from every folder of the tree.
void BM_pathcache_build(benchmark::State &state) {
    SearchTree &t = tree();
    t_atom_long size = 0;
    for (auto _ : state) {
        t_pathcache_fast *cache = pathcache_fast_new();
        for (short f : t.folders) pathcache_fast_addfolder(cache, f);
        size = pathcache_fast_getsize(cache);
        pathcache_fast_free(cache);
    }
    state.SetLabel(std::to_string(size) + " names");
}
BENCHMARK(BM_pathcache_build)->Unit(benchmark::kMillisecond);

// The walk that lists a recursive search folder: 60 folders with 2
// subfolders each (180 folders, no files), listed and freed (a private
// list: no watchers or cache, only the walk and its path IDs).
void BM_path_build_walk(benchmark::State &state) {
    static Kernel kernel;
    char tmpl[] = "/tmp/zamwalk-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    char *real = realpath(tmpl, nullptr);
    const std::string root = real ? real : tmpl;
    free(real);
    for (int d = 0; d < 60; ++d) {
        const std::string dir = root + "/folder" + std::to_string(d) + ".dir";
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/a").c_str(), 0755);
        mkdir((dir + "/b").c_str(), 0755);
    }
    char name[PATH_CHAR_MAX];
    short rootpath = 0;
    if (path_frompathname(("Boot:" + root).c_str(), &rootpath, name) != 0) {
        state.SkipWithError("no path for the tree");
        return;
    }
    long count = 0;
    for (auto _ : state) {
        t_pathlink *list = nullptr;
        path_build(&list, rootpath, 1);
        count = path_listcount(list);
        path_freelist(list);
    }
    state.SetLabel(std::to_string(count) + " folders");
    nftw(root.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}
BENCHMARK(BM_path_build_walk)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
