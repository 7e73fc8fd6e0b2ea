#!/usr/bin/env bash
# A quit signal while something modal is up: a menu of the menu bar, the
# quick-reference menu of an inlet (which runs within the mouse press),
# the navigator's holder, or the question of a window's close.  SIGTERM
# dismisses it as Escape would and quits as with nothing open: with an
# unmodified patcher the program ends with status 0; with a modified one it
# asks whether to save, as SIGTERM does with nothing open (a case of its
# own here): another SIGTERM leaves the question up, Cancel keeps the
# program and its patcher, and after the next SIGTERM Don't Save ends it
# with status 0.
#   quit_while_modal.sh APP XDRIVE DATA_FOLDER
set -u
app="$1"
xdrive="$2"
data="$3"
. "$(dirname "$0")/app_support.sh"
app_display "$@"
app_workspace
trap '[ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
cp "$data/chain.zampat" "$work/"
cd "$work"

drive() { "$xdrive" "$@" || fail "$case: the input \"$*\" could not be given"; }
at() { echo "$(( wx + $1 )),$(( wy + $2 ))"; }
# The first window whose line in the window tree holds TEXT: its id.
window_with() { xwininfo -root -tree 2>/dev/null | grep -F -- "$1" | awk '{ print $1 }' | head -1; }
# Waits up to 5 s for such a window; its id.
shows() {
  local id
  for _ in $(seq 1 50); do
    id=$(window_with "$1")
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# until_shows TEXT INPUT...: gives the input until such a window shows
# (input that comes before the window is ready is lost on a loaded machine).
until_shows() {
  local text="$1"
  shift
  for _ in 1 2 3 4 5; do
    drive "$@"
    shows "$text" >/dev/null && return 0
  done
  return 1
}
# Waits up to 10 s for the program to end; 0 when it did.
ends() {
  for _ in $(seq 1 100); do
    kill -0 "$app_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# The openers: each opens its thing and sets "opened" to its window's id.
open_menubar() {
  until_shows '"menu"' "click:$(at 210 12)" && opened=$(window_with '"menu"')
}
open_inlet_menu() {
  # Unlocked, a press on the right inlet of "* 2" (at 20,100 of the
  # canvas, which starts 24 pixels down) opens its quick-reference menu.
  drive "click:$(at 300 250)" key:ctrl+e
  until_shows '"menu"' "move:$(at 50 120)" wait:100 "move:$(at 52 125)" wait:100 "click:$(at 52 125)" &&
    opened=$(window_with '"menu"')
}
open_navigator() {
  local menu mx my
  for _ in 1 2 3; do
    open_menubar || return 1
    menu=$(xwininfo -root -tree 2>/dev/null | grep -F '"menu"' | head -1)
    read -r mx my <<<"$(echo "$menu" | grep -oE '\+[0-9]+\+[0-9]+' | head -1 | tr '+' ' ')"
    # Navigator is the item 295 pixels below the View menu's top edge.
    drive wait:300 "click:$(( mx + 50 )),$(( my + 295 ))"
    opened=$(shows '"PatcherHolder"') && return 0
    [ -n "$(window_with '"menu"')" ] && drive key:Escape
  done
  return 1
}
# The window's close command asks whether to save the modified patcher.
open_close_question() {
  drive key:ctrl+w
  read -r opened _ < <(question)
  [ -n "$opened" ]
}
open_nothing() { opened=""; }
# An edit makes the patcher modified: everything selected and nudged.
modify() { drive "click:$(at 300 250)" key:ctrl+e key:ctrl+a key:Right key:ctrl+e; }

# run_case NAME OPENER MODIFIED: a run with the patcher, modified or not,
# and what the opener opens up when SIGTERM comes.
run_case() {
  case="$1"
  local opener="$2" modified="$3" log="$work/$1.txt" rc qid qx qy qw
  app_start "$log" "$app" chain.zampat
  if ! app_wait_for "$log" "Zam: opened [chain.zampat]"; then
    fail "$case: the patcher did not open"
    cat "$log"
    kill -9 "$app_pid" 2>/dev/null
    return
  fi
  read -r _ wx wy _ <<<"$(window_of chain)"
  [ "$modified" = yes ] && modify
  if ! "$opener"; then
    fail "$case: $opener opened nothing"
    kill -9 "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    return
  fi
  kill -TERM "$app_pid"
  if [ "$modified" = no ]; then
    if ends; then
      wait "$app_pid"; rc=$?
      [ "$rc" -eq 0 ] || fail "$case: exit status $rc"
    else
      fail "$case: the program still runs 10 s after SIGTERM"
      kill -9 "$app_pid"
      wait "$app_pid" 2>/dev/null
    fi
    return
  fi
  if ! read -r qid qx qy qw < <(question "$opened"); then
    fail "$case: SIGTERM with the patcher modified asked nothing"
    kill -9 "$app_pid"
    wait "$app_pid" 2>/dev/null
    return
  fi
  kill -0 "$app_pid" 2>/dev/null || fail "$case: the program ended before the question was answered"
  [ -n "$opened" ] && xwininfo -id "$opened" >/dev/null 2>&1 && fail "$case: what $opener opened stayed up under the question"
  # Another SIGTERM while the question is up leaves it to be answered.
  kill -TERM "$app_pid"
  sleep 1
  xwininfo -id "$qid" >/dev/null 2>&1 || fail "$case: a second SIGTERM took the question away"
  # Cancel keeps the program and the patcher; SIGTERM then asks again, and
  # Don't Save ends the program.  The buttons stand in a row 111 down.
  if ! press_until_gone "$qid" "$(( qx + qw / 2 + 96 )),$(( qy + 111 ))"; then
    fail "$case: Cancel left the question up"
  else
    kill -0 "$app_pid" 2>/dev/null || fail "$case: the program ended on Cancel"
    window_of chain >/dev/null || fail "$case: the patcher window went on Cancel"
    kill -TERM "$app_pid"
    if read -r qid qx qy qw < <(question); then
      press_until_gone "$qid" "$(( qx + qw / 2 - 4 )),$(( qy + 111 ))" || fail "$case: Don't Save left the question up"
    else
      fail "$case: SIGTERM after Cancel asked nothing"
    fi
  fi
  if ends; then
    wait "$app_pid"; rc=$?
    [ "$rc" -eq 0 ] || fail "$case: exit status $rc after Don't Save"
  else
    fail "$case: the program still runs after Don't Save"
    kill -9 "$app_pid"
    wait "$app_pid" 2>/dev/null
  fi
}

run_case menubar open_menubar no
run_case inlet_menu open_inlet_menu no
run_case navigator open_navigator no
run_case nothing_modified open_nothing yes
run_case menubar_modified open_menubar yes
run_case inlet_menu_modified open_inlet_menu yes
run_case navigator_modified open_navigator yes
run_case close_question open_close_question yes
if [ $status -ne 0 ]; then
  for f in "$work"/*.txt; do echo "--- $f"; cat "$f"; done
fi
exit $status
