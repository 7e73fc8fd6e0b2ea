// Text encodings over the texts a patcher load goes through: checking
// UTF-8, counting characters, and converting Mac Roman to UTF-8.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <string>

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
};
// Built during static initialisation, before main, so the benchmarks below need not start the
// kernel themselves.
const Kernel kernel;

// About 4 KiB of box texts with accents and CJK.
const std::string &utf8_text() {
    // Whole phrases are appended, so no multi-byte character is cut at the end. A phrase is 33
    // bytes, and 125 of them make 4,125 bytes, the first multiple to reach 4,096.
    static const std::string t = [] {
        std::string s;
        while (s.size() < 4096) s += "metro 500 @active 1 Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC ";
        return s;
    }();
    return t;
}

const std::string &macroman_text() {
    static const std::string t = [] {
        std::string s;
        while (s.size() < 1024) s += "Caf\x8E \xA5 list 1 2 3 ";
        return s;
    }();
    return t;
}

void BM_IsValidUtf8(benchmark::State &state) {
    const std::string &t = utf8_text();
    const auto len = static_cast<t_atom_long>(t.size());
    for (auto _ : state) benchmark::DoNotOptimize(charset_isvalidutf8(t.data(), len, nullptr));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_IsValidUtf8);

void BM_Utf8Count(benchmark::State &state) {
    const std::string &t = utf8_text();
    // Unlike the validity check, which is given a length, this call gets only the pointer and
    // relies on the terminating zero of c_str.
    for (auto _ : state) benchmark::DoNotOptimize(charset_utf8_count(t.c_str(), nullptr));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_Utf8Count);

void BM_MacRomanToUtf8(benchmark::State &state) {
    const std::string &t = macroman_text();
    for (auto _ : state) {
        t_atom_long n = 0;
        // The converter returns a new buffer on each call, so it is released inside the loop and
        // its allocation and release belong to the measured time.
        char *out = charset_macromantoutf8(t.data(), static_cast<t_atom_long>(t.size()), &n);
        benchmark::DoNotOptimize(out);
        sysmem_freeptr(out);
    }
    // Counts the Mac Roman bytes read, not the UTF-8 bytes written, which are more because the
    // accented letters grow.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_MacRomanToUtf8);

} // namespace

BENCHMARK_MAIN();
