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
# CMake's default generator builds the kernel too: the kernel library and
# the list of its own functions, in build-make/.
cmake -S . -B build-make -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZAM_BUILD_TESTS=OFF -DZAM_BUILD_APP=OFF -DZAM_BUILD_BENCH=OFF >/dev/null
cmake --build build-make --target zamkernel_own_functions zamkernel -j"$jobs"
# Runs the tests of a build: the window tests (label "window") after the
# others, each given a second try, since synthetic input on a busy virtual
# display can be lost while a fault fails both times.
run_tests() {
  local dir=$1 rc=0
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" -LE window || rc=1
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" -L window --repeat until-pass:2 || rc=1
  return $rc
}
run_tests build

# The three checker builds are independent: configured one after the other,
# then built at once (each with a share of the cores, so that the long
# single files of one overlap the others'), then tested in turn.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZAM_SANITIZE=ON \
      -DZAM_BUILD_APP=OFF -DZAM_BUILD_BENCH=OFF >/dev/null
# The fuzz targets (tests/fuzz/fuzz_*.cpp), built by clang with libFuzzer
# against a kernel with the address and undefined-behaviour checkers.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZAM_FUZZ=ON -DZAM_SANITIZE=ON -DZAM_WERROR=OFF \
      -DZAM_BUILD_TESTS=OFF -DZAM_BUILD_APP=OFF -DZAM_BUILD_BENCH=OFF >/dev/null
# The tests that use threads, built with ThreadSanitizer.
tsan_tests="test_preset;test_symbol;test_registry;test_midichains;test_sysmem;test_qelem;test_clock;test_post;test_timer;test_idle;test_systhread;test_oldclass;test_hashtab;test_linklist;test_parallel;test_asyncfile;test_ipc;test_remote;test_namedpipe;test_pathmirror;test_zamdebug;test_alerts;test_param_threads;test_param_window;test_jwind;test_indexmap;test_jdataview;test_dragdrop;test_console;test_midisetup;test_wiretap_threads"
# (Warnings are the normal build's business: the checkers' instrumentation
# makes the compiler see things it does not see there.)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAM_TSAN=ON -DZAM_WERROR=OFF \
      -DZAM_BUILD_APP=OFF -DZAM_BUILD_BENCH=OFF -DZAM_TESTS_ONLY="$tsan_tests" >/dev/null
share=$(( jobs / 3 + 1 ))
build_quietly() {
  if ! cmake --build "$1" -j"$share" -- -l"$jobs" >"$1/build.log" 2>&1; then
    echo "the build in $1 failed:"; tail -60 "$1/build.log"; return 1
  fi
}
pids=()
for dir in build-asan build-fuzz build-tsan; do build_quietly "$dir" & pids+=($!); done
built=0
for pid in "${pids[@]}"; do wait "$pid" || built=1; done
[ $built -eq 0 ]

# JUCE is compiled without the sanitizers; what it keeps for the whole run
# (font caches, singletons) is listed in tests/sanitizers/lsan.supp.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0" \
  run_tests build-asan

# Each fuzz target runs 30 s, all at once, after replaying its saved
# reproducers.
tools/fuzz.sh 30 build-fuzz

TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/sanitizers/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs"
