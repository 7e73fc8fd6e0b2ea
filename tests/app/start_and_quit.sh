#!/usr/bin/env bash
# Starts the application under a virtual display, asks it to quit with
# SIGTERM once it is up, and checks that it exits with status 0.
set -u
app="$1"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run() {
  "$app" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    grep -q "Zam/Ulk Runtime" "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "Zam/Ulk Runtime" "$log"; then
    echo "the application did not come up:"; cat "$log"; kill -9 "$pid" 2>/dev/null; return 1
  fi
  kill -TERM "$pid"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the application did not quit on SIGTERM"; kill -9 "$pid"; return 1
  fi
  wait "$pid"; rc=$?
  cat "$log"
  [ "$rc" -eq 0 ] || { echo "exit status $rc"; return 1; }
}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
run
