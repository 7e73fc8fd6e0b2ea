// The main of a benchmark program that runs inside a started kernel: start
// it, run the benchmarks the command line asks for, shut it down.
#pragma once

#include <benchmark/benchmark.h>

#include "zam/zam.h"

inline int run_benchmarks_in_kernel(int argc, char **argv) {
    if (zam_startup() != 0) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zam_shutdown();
    return 0;
}
