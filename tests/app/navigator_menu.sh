#!/usr/bin/env bash
# View > Navigator chosen with the display's pointer, as a user does: the
# View menu opened by a click on its title in the patcher window's menu bar,
# then a click on its Navigator item.  The navigator's holder window must
# come up over the patcher window and stay up until a click outside it
# closes it.
#   navigator_menu.sh APP XDRIVE DATA_FOLDER OUTPUT_FOLDER
set -u
app="$1"
xdrive="$2"
data="$3"
out="$4"
. "$(dirname "$0")/app_support.sh"
app_display "$@"
app_workspace
cp "$data/chain.zampat" "$work/"
log="$work/console.txt"
cd "$work"
holder() { xwininfo -root -tree 2>/dev/null | grep -F '"PatcherHolder"' | head -1; }
app_start "$log" "$app" chain.zampat
app_wait_for "$log" "Zam: opened [chain.zampat]" || fail "the file was not opened: $(cat "$log")"
read -r id wx wy _ <<<"$(window_of chain)"
[ -n "$id" ] || { fail "no window titled \"chain\""; app_quit; exit 1; }
# The View menu's title sits at x 210 of the window's menu bar.
menu=""
for _ in $(seq 1 5); do
  "$xdrive" "click:$((wx + 210)),$((wy + 12))"
  for _ in $(seq 1 30); do
    menu=$(xwininfo -root -tree 2>/dev/null | grep -F '"menu"' | head -1)
    [ -n "$menu" ] && break 2
    sleep 0.1
  done
done
if [ -z "$menu" ]; then
  fail "the View menu did not open"
else
  read -r mx my <<<"$(echo "$menu" | grep -oE '\+[0-9]+\+[0-9]+' | head -1 | tr '+' ' ')"
  # Navigator is the item 295 pixels below the menu's top edge.
  "$xdrive" "wait:300" "click:$((mx + 50)),$((my + 295))"
  line=""
  for _ in $(seq 1 50); do
    line=$(holder)
    [ -n "$line" ] && break
    sleep 0.1
  done
  if [ -z "$line" ]; then
    fail "the navigator did not come up"
  else
    sleep 1
    [ -n "$(holder)" ] || fail "the navigator closed again by itself"
    hid=$(holder | awk '{print $1}')
    xwd -silent -root | convert xwd:- "$out/app_navigator_menu.png" 2>/dev/null
    colours=$(xwd -silent -id "$hid" | convert xwd:- -format %k info: 2>/dev/null)
    [ "${colours:-0}" -gt 4 ] || fail "the navigator shows nothing ($colours colours)"
    # A click outside it closes it.
    "$xdrive" "click:$((wx + 100)),$((wy + 260))"
    for _ in $(seq 1 50); do [ -z "$(holder)" ] && break; sleep 0.1; done
    [ -z "$(holder)" ] || fail "a click outside did not close the navigator"
  fi
fi
app_quit || fail "the program did not quit cleanly"
[ $status -eq 0 ] || cat "$log"
exit $status
