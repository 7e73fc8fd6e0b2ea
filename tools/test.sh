#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in
# the normal build (with the application under a virtual display) and once
# with AddressSanitizer and UndefinedBehaviorSanitizer (kernel and tests).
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
