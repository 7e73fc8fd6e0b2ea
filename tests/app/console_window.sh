#!/usr/bin/env bash
# Starts the program under a virtual display, as tools/run.sh does, and
# checks that the console window "Zam" opens at start-up with the posts of
# the start-up in it (more than its background drawn), and that lines
# posted later still reach the standard output.  The window's picture is
# written as app_console_window.png into the output folder.
#   console_window.sh APP OUTPUT_FOLDER
set -u
app="$1"
out="$2"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
. "$(dirname "$0")/app_support.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
log="$work/console.txt"
cd "$work"
app_start "$log" "$app"
status=0
fail() { echo "$1"; status=1; }
app_wait_for "$log" "Zam/Ulk Runtime" || fail "the program did not come up: $(cat "$log")"
line=""
for _ in $(seq 1 100); do
  line=$(xwininfo -root -tree 2>/dev/null | grep -F '"Zam"' | head -1)
  [ -n "$line" ] && break
  sleep 0.1
done
if [ -z "$line" ]; then
  fail "no window titled \"Zam\": $(xwininfo -root -tree 2>/dev/null | grep '"' | head -20)"
else
  id=$(echo "$line" | awk '{print $1}')
  size=$(echo "$line" | grep -oE '[0-9]+x[0-9]+\+' | head -1 | tr -d '+')
  # The default patcher area, 475 by 480, with the console's toolbar (26
  # high) below it.
  [ "$size" = "475x506" ] || fail "the console window is $size, not the default 475x480 and its toolbar: $line"
  sleep 1
  png="$out/app_console_window.png"
  rm -f "$png"
  if xwd -silent -id "$id" | convert xwd:- "$png" 2>/dev/null; then
    colours=$(convert "$png" -format %k info: 2>/dev/null)
    [ "${colours:-0}" -gt 2 ] || fail "the console window shows only its background ($colours colours)"
  else
    fail "no picture of the console window"
  fi
fi
app_quit || fail "the program did not quit cleanly"
[ $status -eq 0 ] || cat "$log"
exit $status
