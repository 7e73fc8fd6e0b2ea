// Loading a patcher file whole: the file read, parsed into dictionaries and
// made into a running patcher (boxes made, cords joined by box id), in MB
// of file per second, for generated patchers of 100, 1,000 and 10,000
// boxes with twice as many cords (the counters "boxes" and "cords" say how
// many the patcher made; the time per box must stay flat as the patcher
// grows).  Beside it: the same file read into dictionaries only, RapidJSON's
// DOM parse of the same text, and saving the patcher to its file.
#include <benchmark/benchmark.h>

#include "zam/zam.h"
#include "tests/support/private_folder.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// A box class of the benchmark: the box header, two inlets, two outlets.
struct BenchBox {
    t_jbox b;
};
t_class *s_benchbox = nullptr;

void *benchbox_new(t_symbol *, long argc, t_atom *argv) {
    if (argc < 2 || atom_gettype(argv + 1) != A_OBJ) return nullptr;
    auto *x = static_cast<BenchBox *>(object_alloc(s_benchbox));
    if (jbox_new(&x->b, JBOX_FLAG_DRAWFIRSTIN, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}

void *benchbox_free(BenchBox *x) {
    jbox_free(&x->b);
    return nullptr;
}

void setup() {
    if (s_benchbox) return;
    zam_startup();
    s_benchbox = class_new("benchbox", as_method(benchbox_new), as_method(benchbox_free), sizeof(BenchBox), nullptr, A_GIMME, 0);
    jbox_initclass(s_benchbox, 0);
    s_benchbox->c_flags |= CLASS_FLAG_BOX;
    class_register(gensym("box"), s_benchbox);
}

struct File {
    std::string folder, name, text;
    short path = 0;
};

// n boxes in a grid; box i sends outlet 0 to box i + 1 and outlet 1 to
// box i + 2 (inlet 1), so about 2n cords.
std::string patcher_text(int n) {
    std::string s = "{\n\t\"patcher\" : {\n\t\t\"fileversion\" : 1,\n\t\t\"rect\" : [ 34.0, 79.0, 1200.0, 800.0 ],\n"
                    "\t\t\"boxes\" : [ ";
    char buf[512];
    for (int i = n; i >= 1; i--) {
        snprintf(buf, sizeof buf,
                 "%s{\n\t\t\t\t\"box\" : {\n\t\t\t\t\t\"zamclass\" : \"benchbox\",\n\t\t\t\t\t\"id\" : \"obj-%d\",\n"
                 "\t\t\t\t\t\"numinlets\" : 2,\n\t\t\t\t\t\"numoutlets\" : 2,\n\t\t\t\t\t\"outlettype\" : [ \"\", \"\" ],\n"
                 "\t\t\t\t\t\"patching_rect\" : [ %d.5, %d.25, 62.0, 22.0 ],\n\t\t\t\t\t\"text\" : \"+ 1\"\n"
                 "\t\t\t\t}\n\t\t\t}",
                 i < n ? ", " : "", i, i % 900, i / 10);
        s += buf;
    }
    s += " ],\n\t\t\"lines\" : [ ";
    bool first = true;
    for (int i = 1; i <= n; i++) {
        for (int k = 1; k <= 2; k++) {
            const int to = i + k <= n ? i + k : (i + k - 1) % n + 1;
            snprintf(buf, sizeof buf,
                     "%s{\n\t\t\t\t\"patchline\" : {\n\t\t\t\t\t\"destination\" : [ \"obj-%d\", %d ],\n"
                     "\t\t\t\t\t\"source\" : [ \"obj-%d\", %d ]\n\t\t\t\t}\n\t\t\t}",
                     first ? "" : ", ", to, k - 1, i, k - 1);
            first = false;
            s += buf;
        }
    }
    s += " ]\n\t}\n}\n";
    return s;
}

const File &file(int n) {
    static std::map<int, File> files;
    File &x = files[n];
    if (!x.text.empty()) return x;
    setup();
    x.folder = zamtest::private_folder("zam_bench_load_");
    if (x.folder.empty()) std::abort();
    x.name = "grid" + std::to_string(n) + ".zampat";
    x.text = patcher_text(n);
    FILE *fp = std::fopen((x.folder + "/" + x.name).c_str(), "wb");
    if (!fp || std::fwrite(x.text.data(), 1, x.text.size(), fp) != x.text.size()) std::abort();
    std::fclose(fp);
    char filename[PATH_CHAR_MAX] = {0};
    if (path_frompathname((x.folder + "/").c_str(), &x.path, filename) != 0) std::abort();
    return x;
}

void BM_LoadPatcherFile(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const File &f = file(n);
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
    state.counters["us_per_box"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                      benchmark::Counter::OneK::kIs1000);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_LoadPatcherFile)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_ReadPatcherFile)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_RefRapidjsonParse)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Saving the loaded patcher to a file (dictionary, JSON text, temporary
// file and rename).
void BM_SavePatcherFile(benchmark::State &state) {
    const File &f = file(static_cast<int>(state.range(0)));
    auto *p = static_cast<t_object *>(jpatcher_load(f.name.c_str(), f.path, 0, nullptr));
    if (!p) {
        state.SkipWithError("the patcher did not load");
        return;
    }
    const std::string out = "saved_" + f.name;
    for (auto _ : state) {
        if (jpatcher_saveto(p, out.c_str(), f.path) != 0) {
            state.SkipWithError("the patcher did not save");
            break;
        }
    }
    object_free(p);
    loadbang_clearqueue();
}
BENCHMARK(BM_SavePatcherFile)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
