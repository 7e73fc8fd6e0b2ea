#!/usr/bin/env bash
# Quitting the program the ways a user's system does: SIGTERM, SIGINT and
# SIGHUP (the terminal closed) each make it shut down in order and exit 0,
# leaving no folder in the temporary directory, and saving the
# preferences; a second quit leaves the preferences file byte for byte as
# it was and does not rewrite it.  Then the same through tools/start.sh
# without a display: the script hands the signal on, its Xvfb stops, and
# neither the display's lock nor any temporary folder is left.
#   quit_signals.sh APP
set -u
app="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$(dirname "$0")/app_support.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "$1"; status=1; }
mkdir -p "$work/tmp" "$work/config"
export TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config"
prefs="$work/config/ZamUlk Folder/zampreferences.zampref"

# quit_with SIGNAL LOG [COMMAND...]: starts it, waits until it is up, sends
# the signal and waits; its exit status.
quit_with() {
  local sig=$1 log=$2
  shift 2
  "$@" >"$log" 2>&1 &
  app_pid=$!
  if ! app_wait_for "$log" "Zam/Ulk Runtime"; then
    echo "did not come up:"; cat "$log"; kill -9 "$app_pid" 2>/dev/null; return 1
  fi
  kill "-$sig" "$app_pid"
  for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then
    echo "still running after SIG$sig"; kill -9 "$app_pid"; wait "$app_pid"; return 1
  fi
  wait "$app_pid"
}

left_in_tmp() { ls -A "$work/tmp"; }

run=0
for sig in TERM INT HUP; do
  run=$((run + 1))
  quit_with "$sig" "$work/run$run.txt" "$app"; rc=$?
  [ "$rc" -eq 0 ] || fail "SIG$sig: exit status $rc"
  [ -z "$(left_in_tmp)" ] || fail "SIG$sig left in the temporary directory: $(left_in_tmp)"
  [ -f "$prefs" ] || fail "SIG$sig: no preferences file was saved"
done
if [ -f "$prefs" ]; then
  cp "$prefs" "$work/prefs.before"
  before=$(stat -c '%i %Y' "$prefs")
  run=$((run + 1))
  quit_with TERM "$work/run$run.txt" "$app" || fail "the last quit failed"
  cmp -s "$prefs" "$work/prefs.before" || fail "a second quit changed the preferences file"
  [ "$(stat -c '%i %Y' "$prefs")" = "$before" ] || fail "a second quit rewrote the unchanged preferences file"
fi


# Through the start script, without a display of its own.
for sig in TERM HUP; do
  run=$((run + 1))
  log="$work/run$run.txt"
  env -u DISPLAY ZAM_PROGRAM="$app" "$root/tools/start.sh" >"$log" 2>&1 &
  spid=$!
  app_pid=$spid
  app_wait_for "$log" "Zam/Ulk Runtime" || { fail "start.sh: the program did not come up"; cat "$log"; }
  children=$(ps -o pid= --ppid "$spid" | tr -d ' ')
  display=""
  for c in $children; do
    d=$(tr '\0' '\n' <"/proc/$c/environ" 2>/dev/null | sed -n 's/^DISPLAY=//p')
    [ -n "$d" ] && display=$d
  done
  [ -n "$display" ] || fail "start.sh gave the program no display"
  kill "-$sig" "$spid"
  for _ in $(seq 1 100); do kill -0 "$spid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$spid" 2>/dev/null; then fail "start.sh still runs after SIG$sig"; kill -9 "$spid"; fi
  wait "$spid"; rc=$?
  [ "$rc" -eq 0 ] || fail "start.sh, SIG$sig: exit status $rc"
  for c in $children; do
    kill -0 "$c" 2>/dev/null && { fail "start.sh, SIG$sig: process $c ($(cat /proc/$c/comm)) is left running"; kill -9 "$c"; }
  done
  [ -n "$display" ] && [ -e "/tmp/.X${display#:}-lock" ] && fail "start.sh, SIG$sig: the lock of display $display is left"
  [ -z "$(left_in_tmp)" ] || fail "start.sh, SIG$sig left in the temporary directory: $(left_in_tmp)"
done
if [ $status -ne 0 ]; then
  for f in "$work"/run*.txt; do echo "--- $f"; cat "$f"; done
fi
exit $status
