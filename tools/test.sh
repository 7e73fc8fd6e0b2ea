#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in
# the normal build (with the application under a virtual display) and once
# with AddressSanitizer and UndefinedBehaviorSanitizer (kernel and tests);
# then the fuzz targets for a short while, and the tests that use threads
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZAM_SANITIZE=ON \
      -DZAM_BUILD_APP=OFF -DZAM_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
# JUCE is compiled without the sanitizers; what it keeps for the whole run
# (font caches, singletons) is listed in tests/sanitizers/lsan.supp.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The fuzz targets (tests/fuzz/fuzz_*.cpp), built by clang with libFuzzer
# against a kernel with the address and undefined-behaviour checkers: each
# runs 30 s, all at once, after replaying its saved reproducers.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZAM_FUZZ=ON -DZAM_SANITIZE=ON -DZAM_WERROR=OFF \
      -DZAM_BUILD_TESTS=OFF -DZAM_BUILD_APP=OFF -DZAM_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs"
tools/fuzz.sh 30 build-fuzz

# The tests that use threads, built with ThreadSanitizer.
tsan_tests="test_symbol;test_sysmem;test_qelem;test_clock;test_post;test_timer;test_systhread;test_oldclass;test_hashtab;test_linklist;test_parallel;test_asyncfile;test_ipc"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAM_TSAN=ON \
      -DZAM_BUILD_APP=OFF -DZAM_BUILD_BENCH=OFF -DZAM_TESTS_ONLY="$tsan_tests" >/dev/null
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/sanitizers/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs"
