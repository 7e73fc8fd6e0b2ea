#!/usr/bin/env bash
# Starts the application under a virtual display, asks it to quit with
# SIGTERM once it is up, and checks that it exits with status 0.
set -u
app="$1"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
. "$(dirname "$0")/app_support.sh"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
app_start "$log" "$app"
if ! app_wait_for "$log" "Zam/Ulk Runtime"; then
  echo "the application did not come up:"; cat "$log"; kill -9 "$app_pid" 2>/dev/null; exit 1
fi
app_quit; rc=$?
cat "$log"
[ "$rc" -eq 0 ] || { echo "exit status $rc"; exit 1; }
