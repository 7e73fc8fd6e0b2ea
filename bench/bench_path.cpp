// Path-name conversion and folder iteration by path ID.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
    ~Kernel() { zam_shutdown(); }
};

// The first call starts the kernel and later calls do nothing; the static's destructor shuts it
// down at exit.
void ensure_kernel() { static Kernel kernel; }

// A name of 60 characters, absolute and in the boot form.
void BM_path_nameconform_60(benchmark::State &state) {
    ensure_kernel();
    const char *name = "Boot:/Users/someone/Documents/patches/synth/voicebank-01.txt";
    char out[PATH_CHAR_MAX];
    const long kind = state.range(0);
    for (auto _ : state) {
        short r = path_nameconform(name, out, PATH_STYLE_SLASH, kind);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(std::to_string(strlen(name)) + " chars, kind " + std::to_string(kind));
}
BENCHMARK(BM_path_nameconform_60)->Arg(PATH_KIND_KEEP)->Arg(PATH_KIND_ABSOLUTE)->Arg(PATH_KIND_BOOT);

// A folder of 10,000 files, made once.
struct BigFolder {
    // path stays 0 when the folder could not be made; the benchmark and the destructor both test
    // it before using the folder.
    std::string dir;
    short path = 0;
    BigFolder() {
        char tmpl[] = "/tmp/zam_bench_path_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        for (int i = 0; i < 10000; ++i) {
            // Even numbers get .zampat and odd ones .txt, 5,000 of each: file0.zampat, file1.txt
            // and so on.
            std::string n = dir + "/file" + std::to_string(i) + (i % 2 ? ".txt" : ".zampat");
            int fd = open(n.c_str(), O_CREAT | O_WRONLY, 0644);
            // Closed at once, so that 10,000 files never need more than one descriptor.
            if (fd >= 0) close(fd);
        }
        t_fsref ref;
        strcpy(ref.fsr_name, dir.c_str());
        path = path_fromfsref(&ref);
    }
    ~BigFolder() {
        if (path) path_deletefolder(path, nullptr);
    }
};

void BM_path_iterate_10000(benchmark::State &state) {
    ensure_kernel();
    // Must come after ensure_kernel: statics are destroyed in reverse order, so the folder is
    // deleted while the kernel is still running.
    static BigFolder folder;
    if (!folder.path) {
        state.SkipWithError("no folder");
        return;
    }
    char name[PATH_CHAR_MAX];
    t_uint32 type;
    long items = 0;
    for (auto _ : state) {
        // Opened afresh for each pass, because the loop below runs the state to its end.
        t_folderstate *st = path_openfolder(folder.path);
        long n = 0;
        while (path_foldernextfile(st, &type, name, 0)) ++n;
        path_closefolder(st);
        items += n;
        benchmark::DoNotOptimize(n);
    }
    // Counts the entries really returned, so a file that could not be created does not inflate the
    // rate.
    state.SetItemsProcessed(items);
}
BENCHMARK(BM_path_iterate_10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
