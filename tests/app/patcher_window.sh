#!/usr/bin/env bash
# Starts the program under a virtual display with a patcher file, as a
# user would, and checks that a window for it appears: titled by the
# patcher's name, sized by the patcher's rectangle, with more than its
# background drawn in it.  The window's picture is written as
# app_patcher_window.png into the output folder.
#   patcher_window.sh APP DATA_FOLDER OUTPUT_FOLDER
set -u
app="$1"
data="$2"
out="$3"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
. "$(dirname "$0")/app_support.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data/chain.zampat" "$work/"
log="$work/console.txt"
cd "$work"
app_start "$log" "$app" chain.zampat
status=0
fail() { echo "$1"; status=1; }
app_wait_for "$log" "Zam: opened [chain.zampat]" || fail "the file was not opened: $(cat "$log")"
# The window, found by its title among the display's windows.
line=""
for _ in $(seq 1 100); do
  line=$(xwininfo -root -tree 2>/dev/null | grep -F '"chain"' | head -1)
  [ -n "$line" ] && break
  sleep 0.1
done
if [ -z "$line" ]; then
  fail "no window titled \"chain\": $(xwininfo -root -tree 2>/dev/null | grep '"' | head -20)"
else
  id=$(echo "$line" | awk '{print $1}')
  size=$(echo "$line" | grep -oE '[0-9]+x[0-9]+\+' | head -1 | tr -d '+')
  [ "$size" = "400x300" ] || fail "the window is $size, not the patcher's 400x300: $line"
  sleep 1
  png="$out/app_patcher_window.png"
  rm -f "$png"
  if xwd -silent -id "$id" | convert xwd:- "$png" 2>/dev/null; then
    colours=$(convert "$png" -format %k info: 2>/dev/null)
    [ "${colours:-0}" -gt 2 ] || fail "the window shows only its background ($colours colours)"
  else
    fail "no picture of the window"
  fi
fi
app_quit || fail "the program did not quit cleanly"
[ $status -eq 0 ] || cat "$log"
exit $status
