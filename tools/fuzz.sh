#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while, all at once, after
# replaying its saved reproducers; fails when any target finds a fault.
#   tools/fuzz.sh [SECONDS] [BUILD_DIR] [TARGET...]
# SECONDS defaults to 30, BUILD_DIR to build-fuzz; without targets, all of
# BUILD_DIR/fuzz/fuzz_* run.  An input that makes a target fail is kept
# under BUILD_DIR/fuzz-findings/; copy it to tests/fuzz/repro/<reader>/
# once the fault is mended, so that every later run replays it.
set -uo pipefail
cd "$(dirname "$0")/.."
secs=${1:-30}
build=${2:-build-fuzz}
shift 2 2>/dev/null || shift $#
targets=("$@")
# How to make the fuzz build, for the messages below.
how_to_build() {
  echo "make the fuzz build first (clang with libFuzzer):"
  echo "  CC=clang CXX=clang++ cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \\"
  echo "      -DZAM_FUZZ=ON -DZAM_SANITIZE=ON -DZAM_WERROR=OFF -DZAM_BUILD_TESTS=OFF -DZAM_BUILD_APP=OFF -DZAM_BUILD_BENCH=OFF"
  echo "  cmake --build $build"
  echo "(tools/test.sh makes it too)"
}
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "$t")"); done
  if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz: there are no fuzz targets in $build/fuzz: the fuzz build is missing"; how_to_build; exit 1
  fi
fi
missing=()
for t in "${targets[@]}"; do [ -x "$build/fuzz/$t" ] || missing+=("$t"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: not built in $build/fuzz: ${missing[*]}"
  if [ -d "$build/fuzz" ]; then
    echo "(a fuzz target is tests/fuzz/<name>.cpp; build it with: cmake --build $build --target <name>)"
  else
    how_to_build
  fi
  exit 1
fi
findings="$build/fuzz-findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# What JUCE keeps for the whole run is not a leak of the reader under test.
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"

run_one() {
  local name=$1 reader=${1#fuzz_} bin="$build/fuzz/$1"
  local seeds="tests/fuzz/corpus/$reader" repro="tests/fuzz/repro/$reader"
  local log="$work/$name.log"
  if [ -d "$repro" ] && [ -n "$(ls -A "$repro" 2>/dev/null)" ]; then
    if ! "$bin" -runs=1 "$repro"/* >"$log" 2>&1; then
      echo "fuzz: $name fails on a saved reproducer in $repro:"; tail -40 "$log"; return 1
    fi
  fi
  mkdir -p "$work/corpus/$name"
  [ -d "$seeds" ] || seeds=
  if "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -close_fd_mask=3 \
       -artifact_prefix="$findings/$name-" "$work/corpus/$name" $seeds >"$log" 2>&1; then
    echo "fuzz: $name: no fault in $secs s ($(ls "$work/corpus/$name" | wc -l) new inputs kept)"
    return 0
  fi
  # A timeout whose input replays alone within the limit was the load of
  # the machine (every target runs at once), not a hang of the reader.
  local newest
  newest=$(ls -t "$findings/$name-"* 2>/dev/null | head -1)
  case "$newest" in
    "$findings/$name-timeout-"*)
      if "$bin" -runs=1 -timeout=10 "$newest" >"$log.replay" 2>&1; then
        echo "fuzz: $name: no fault in $secs s (one input timed out while the machine was busy and replays in time alone: $(grep -o 'in [0-9]* ms' "$log.replay" | tail -1))"
        rm -f "$newest"
        return 0
      fi ;;
  esac
  echo "fuzz: $name found a fault; the input is kept in $findings:"
  tail -5 "$log"
  # The target's own report went to the closed standard error: replay the
  # input to show it.
  for input in $(ls -t "$findings/$name-"* 2>/dev/null | head -1); do
    "$bin" "$input" 2>&1 | tail -40
  done
  return 1
}

pids=()
for t in "${targets[@]}"; do
  run_one "$t" >"$work/$t.result" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$work/${targets[$i]}.result"
done
exit $status
