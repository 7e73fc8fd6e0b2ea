# Shared by the scripted runs of the application (sourced): starting it with
# its console written to a file, waiting for a text on that console,
# finding a window by its title, and
# asking it to quit as the window manager would.

# app_start LOG APP [ARG...]: starts the program; app_pid is its process.
app_start() {
  local log="$1"
  shift
  "$@" >"$log" 2>&1 &
  app_pid=$!
}

# app_wait_for LOG TEXT: waits up to 20 s, while the program runs, for the
# text to appear on its console; 0 once it is there.
app_wait_for() {
  for _ in $(seq 1 200); do
    grep -qF -- "$2" "$1" && return 0
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qF -- "$2" "$1"
}

# window_of TITLE: the id and screen position "ID X Y W H" of the window of
# that title, once it shows (up to 10 s).
window_of() {
  local line
  for _ in $(seq 1 100); do
    line=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$1\"" | head -1)
    if [ -n "$line" ]; then
      echo "$line" | awk '{ split($NF, p, "+"); match($0, /[0-9]+x[0-9]+\+/); g = substr($0, RSTART, RLENGTH - 1); split(g, s, "x"); print $1, p[2], p[3], s[1], s[2] }'
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# app_quit: sends SIGTERM and waits up to 10 s for the program to end; its
# exit status, or 1 (the program killed) when it did not end.
app_quit() {
  kill -TERM "$app_pid" 2>/dev/null
  for _ in $(seq 1 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$app_pid" 2>/dev/null; then
    echo "the application did not quit on SIGTERM"
    kill -9 "$app_pid"
    wait "$app_pid"
    return 1
  fi
  wait "$app_pid"
}

# app_has_menubar TITLE PNG: waits up to 10 s for the window of that title
# to show its menu bar: a strip at its top of its own colour with the
# menus' names, where a window without menus shows the plain canvas.  The
# window's picture is kept in PNG.
app_has_menubar() {
  local strip="" colours mean id
  id=$(window_of "$1" | awk '{print $1}')
  [ -n "$id" ] || { echo "no window titled \"$1\""; return 1; }
  for _ in $(seq 1 50); do
    if xwd -silent -id "$id" | convert xwd:- "$2" 2>/dev/null; then
      strip=$(convert "$2" -crop 300x18+0+2 +repage -format "%k %[fx:mean]" info: 2>/dev/null)
      colours=${strip%% *}
      mean=${strip##* }
      if [ "${colours:-0}" -gt 4 ] && awk -v m="$mean" 'BEGIN { exit !(m < 0.97) }'; then return 0; fi
    fi
    sleep 0.2
  done
  echo "no menu bar at the top of the window (colours and mean of its top strip: ${strip:-none})"
  return 1
}

# app_display "$@": runs the script again under a virtual display of its
# own when there is none.
app_display() {
  [ -n "${DISPLAY:-}" ] || exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
}

# app_workspace: a temporary folder "$work", removed when the script ends,
# and "$status", which fail TEXT sets to 1 after saying why.
app_workspace() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  status=0
}
fail() { echo "$1"; status=1; }

# The pieces below give input through "drive", which the script defines.

# Waits for a window to go (up to TENTHS tenths of a second, default 100).
gone() {
  for _ in $(seq 1 "${2:-100}"); do
    xwininfo -id "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
# until_gone ID INPUT: gives the input (to a new window: a click, a key)
# until the window goes; input that comes before the window takes it, on
# a loaded machine, is lost, and a second one is harmless.
until_gone() {
  for _ in 1 2 3; do
    drive "$2"
    gone "$1" 30 && return 0
  done
  return 1
}
press_until_gone() { until_gone "$1" "click:$2"; }
# A save question's window ("Save changes to ... ?") once it shows, other
# than the window SKIP: "ID X Y W".  (The toolkit may make the window twice
# before it shows it; the one shown is the one.)
question() {
  local line id
  for _ in $(seq 1 100); do
    while read -r line; do
      id=${line%% *}
      [ "$id" = "${1:-}" ] && continue
      if xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable"; then
        echo "$line" | awk '{ n = split($NF, p, "+"); match($0, /[0-9]+x133\+/); print $1, p[2], p[3], substr($0, RSTART, RLENGTH - 5) }'
        return 0
      fi
    done < <(xwininfo -root -tree 2>/dev/null | grep -F "(has no name)" | grep -E " [0-9]+x133\+" | sed 's/^ *//')
    sleep 0.1
  done
  return 1
}
