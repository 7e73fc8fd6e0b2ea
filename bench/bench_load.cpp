// Loading a patcher file whole: the file read, parsed into dictionaries and
// made into a running patcher, in MB of file per second (the counters
// "boxes" and "cords" say how many of the file's boxes and patch cords the
// patcher made); beside it the same file read into dictionaries only, and
// RapidJSON's DOM parse of the same text.  The file has `n` boxes of "+ 1"
// joined in a chain.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct File {
    std::string folder, name, text;
    short path = 0;
};

std::string patcher_text(int n) {
    std::string s = "{\n\t\"patcher\" : {\n\t\t\"fileversion\" : 1,\n\t\t\"rect\" : [ 34.0, 79.0, 1200.0, 800.0 ],\n"
                    "\t\t\"boxes\" : [ ";
    char buf[512];
    for (int i = 0; i < n; i++) {
        snprintf(buf, sizeof buf,
                 "%s{\n\t\t\t\t\"box\" : {\n\t\t\t\t\t\"id\" : \"obj-%d\",\n\t\t\t\t\t\"maxclass\" : \"newobj\",\n"
                 "\t\t\t\t\t\"numinlets\" : 2,\n\t\t\t\t\t\"numoutlets\" : 1,\n\t\t\t\t\t\"outlettype\" : [ \"int\" ],\n"
                 "\t\t\t\t\t\"patching_rect\" : [ %d.5, %d.25, 62.0, 22.0 ],\n\t\t\t\t\t\"text\" : \"+ 1\"\n"
                 "\t\t\t\t}\n\t\t\t}",
                 i ? ", " : "", i + 1, i % 900, i / 10);
        s += buf;
    }
    s += " ],\n\t\t\"lines\" : [ ";
    for (int i = 1; i < n; i++) {
        snprintf(buf, sizeof buf,
                 "%s{\n\t\t\t\t\"patchline\" : {\n\t\t\t\t\t\"destination\" : [ \"obj-%d\", 0 ],\n"
                 "\t\t\t\t\t\"source\" : [ \"obj-%d\", 0 ]\n\t\t\t\t}\n\t\t\t}",
                 i > 1 ? ", " : "", i + 1, i);
        s += buf;
    }
    s += " ]\n\t}\n}\n";
    return s;
}

const File &file(int n) {
    static File f[2];
    File &x = f[n == 1000 ? 0 : 1];
    if (!x.text.empty()) return x;
    zam_startup();
    char folder[] = "/tmp/zam_bench_load_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    x.folder = folder;
    x.name = "chain" + std::to_string(n) + ".zampat";
    x.text = patcher_text(n);
    FILE *fp = std::fopen((x.folder + "/" + x.name).c_str(), "wb");
    if (!fp || std::fwrite(x.text.data(), 1, x.text.size(), fp) != x.text.size()) std::abort();
    std::fclose(fp);
    char filename[PATH_CHAR_MAX] = {0};
    if (path_frompathname((x.folder + "/").c_str(), &x.path, filename) != 0) std::abort();
    return x;
}

void BM_LoadPatcherFile(benchmark::State &state) {
    const File &f = file(static_cast<int>(state.range(0)));
    t_atom_long boxes = 0, lines = 0;
    for (auto _ : state) {
        auto *p = static_cast<t_object *>(jpatcher_load(f.name.c_str(), f.path, 0, nullptr));
        if (!p) {
            state.SkipWithError("the patcher did not load");
            return;
        }
        boxes = jpatcher_getboxcount(p);
        lines = linklist_getsize(jpatcher_getlinelist(p));
        object_free(p);
        loadbang_clearqueue();
    }
    state.counters["boxes"] = static_cast<double>(boxes);
    state.counters["cords"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_LoadPatcherFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first two steps alone: the file read into dictionaries.
void BM_ReadPatcherFile(benchmark::State &state) {
    const File &f = file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        t_dictionary *d = nullptr;
        if (dictionary_read(f.name.c_str(), f.path, &d) != 0 || !d) {
            state.SkipWithError("the file did not read");
            return;
        }
        object_free(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_ReadPatcherFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The reference: RapidJSON's DOM parse of the same text, already in memory.
void BM_RefRapidjsonParse(benchmark::State &state) {
    const File &f = file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(f.text.c_str(), f.text.size());
        benchmark::DoNotOptimize(doc.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_RefRapidjsonParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
