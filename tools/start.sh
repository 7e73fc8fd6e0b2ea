#!/usr/bin/env bash
# Starts the built program with the files named (taken in the current
# folder).  Without a display it gives the program a virtual one (Xvfb) of
# its own.  SIGTERM, SIGINT and SIGHUP are handed on to the program, which
# takes them as a quit request; once the program has ended, the virtual
# display is stopped, nothing of either is left running or on disk, and the
# script exits with the program's status.
#   tools/start.sh [FILE]...
# ZAM_PROGRAM names the program to start (default build/bin/ZamUlk).
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
program=${ZAM_PROGRAM:-$root/build/bin/ZamUlk}
[ -x "$program" ] || { echo "start: $program is not built (tools/run.sh builds it)" >&2; exit 1; }
xpid=
xdir=
cleanup() {
  if [ -n "$xpid" ]; then
    kill -TERM "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
  fi
  [ -n "$xdir" ] && rm -rf "$xdir"
}
if [ -z "${DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "start: there is no display and no Xvfb to make one" >&2; exit 1; }
  xdir=$(mktemp -d)
  # Xvfb serves a display of a number it is given and writes it once it
  # serves it; a number taken by another server makes it end at once, and
  # the next is tried. The numbers start well above 0: a program started
  # with no display at all (the headless tests) falls back to display 0,
  # and would meet this one there and lose it when it stops.
  n=
  first=$(( 300 + $$ % 500 ))
  for try in $(seq 0 40); do
    : >"$xdir/display"
    Xvfb ":$(( first + try ))" -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$xdir/display" 2>"$xdir/xvfb.log" &
    xpid=$!
    for _ in $(seq 1 200); do
      [ -s "$xdir/display" ] && break
      kill -0 "$xpid" 2>/dev/null || break
      sleep 0.05
    done
    n=$(head -n 1 "$xdir/display" 2>/dev/null)
    [ -n "$n" ] && break
    kill -TERM "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
    xpid=
  done
  if [ -z "$n" ]; then
    echo "start: Xvfb did not start:" >&2
    cat "$xdir/xvfb.log" >&2
    cleanup
    exit 1
  fi
  export DISPLAY=":$n"
fi
"$program" "$@" &
ppid=$!
trap 'kill -TERM "$ppid" 2>/dev/null' TERM INT HUP
status=0
while :; do
  wait "$ppid"
  status=$?
  # A signal handed on ends the wait early: wait again for the program.
  kill -0 "$ppid" 2>/dev/null || break
done
cleanup
exit $status
