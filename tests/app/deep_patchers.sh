#!/usr/bin/env bash
# Patchers nested at the depth limit and past it, in the program itself
# under a virtual display.  Named on the command line beside a small
# patcher: an old text file of 10,000 nested levels and files one level
# past the limit (JSON and old text) are refused, naming the file and the
# limit, and left as they were; the program keeps running with the other
# documents open, and saving them (Ctrl+S in their windows, synthetic
# input) writes them.  The file at the limit, saved so, opens again in a
# second run.
#   deep_patchers.sh APP XDRIVE
set -u
app="$1"
xdrive="$2"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/app_support.sh"
work=$(mktemp -d)
trap '[ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
cd "$work"
status=0
fail() { echo "FAIL: $1"; status=1; }
limit=256

# The files: a patcher whose "p" box holds the next one, LEVELS deep, as
# JSON or old text.
python3 - "$limit" <<'PY'
import sys
limit = int(sys.argv[1])
def patcher(boxes, at="40.0, 60.0"):
    parts = []
    for i, (text, sub) in enumerate(boxes):
        b = '{ "box" : { "zamclass" : "newobj", "id" : "obj-%d", "text" : "%s", ' \
            '"patching_rect" : [ 10.0, %d.0, 80.0, 22.0 ]' % (i + 1, text, 10 + 30 * i)
        if sub:
            b += ', "patcher" : ' + sub
        parts.append(b + ' } }')
    return '{ "fileversion" : 1, "rect" : [ ' + at + ', 400.0, 300.0 ], "boxes" : [ ' + ', '.join(parts) + \
           ' ], "lines" : [  ] }'
def json_tree(levels):
    p = patcher([("+ 1", None)])
    for _ in range(levels):
        p = patcher([("p sub", p)])
    return '{ "patcher" : ' + p + ' }'
def old_tree(levels):
    s = "#N vpatcher 10 10 400 300;\r" * (levels + 1) + "#P newex 10 10 50 196617 + 1;\r"
    for i in range(levels, -1, -1):
        s += "#P pop;\r"
        if i > 0:
            s += "#P newobj 10 40 50 196617 p sub;\r"
    return s
# The small patcher's window stands apart from the others.
files = {"other.zampat": '{ "patcher" : ' + patcher([("+ 2", None)], "40.0, 450.0") + ' }',
         "atlimit.zampat": json_tree(limit), "past.zampat": json_tree(limit + 1),
         "past.txt": old_tree(limit + 1), "deep.txt": old_tree(10000)}
for name, text in files.items():
    with open(name, "w") as f:
        f.write(text)
PY
for f in past.zampat past.txt deep.txt; do cp "$f" "$f.orig"; done
# Saving shows as a newer file.
touch -d "2001-01-01" other.zampat atlimit.zampat

# How deep the patchers of a saved file nest (-1 when it is no JSON file).
nesting() {
  python3 - "$1" <<'PY'
import json, sys
sys.setrecursionlimit(20000)
try:
    d = json.load(open(sys.argv[1]))["patcher"]
except Exception:
    print(-1)
    sys.exit()
n = 0
while True:
    subs = [b["box"]["patcher"] for b in d.get("boxes", []) if "patcher" in b.get("box", {})]
    if not subs:
        break
    d = subs[0]
    n += 1
print(n)
PY
}
# Waits up to 10 s for the file to be newer than 2001.
saved() {
  for _ in $(seq 1 100); do
    [ "$(stat -c %Y "$1")" -gt 1000000000 ] && return 0
    sleep 0.1
  done
  return 1
}
# save TITLE FILE: clicks into the window's canvas near its left edge
# (where a window cascaded over it leaves it bare) and presses Ctrl+S
# until the file is written (a loaded display may lose synthetic input).
save() {
  local wid wx wy ww wh
  read -r wid wx wy ww wh < <(window_of "$1") || { fail "no window \"$1\""; return; }
  for _ in 1 2 3; do
    "$xdrive" "click:$(( wx + 4 )),$(( wy + wh / 2 ))" key:ctrl+s || fail "the input to \"$1\" could not be given"
    saved "$2" && return 0
  done
  fail "Ctrl+S in \"$1\" wrote no file"
}
expect() { grep -qF -- "$1" "$log" || fail "missing from the console: $1"; }

log="$work/console1.txt"
app_start "$log" "$app" other.zampat deep.txt past.txt past.zampat atlimit.zampat
app_wait_for "$log" "[atlimit.zampat]" || fail "the file at the limit was not dealt with"
for f in deep.txt past.txt past.zampat; do
  expect "$f: patchers nested deeper than the limit of $limit levels: not opened"
  expect "Zam: unable to open [$f]"
  cmp -s "$f" "$f.orig" || fail "$f was changed"
done
expect "Zam: opened [other.zampat]"
expect "Zam: opened [atlimit.zampat]"
save atlimit atlimit.zampat
save other other.zampat
[ "$(nesting atlimit.zampat)" = "$limit" ] || fail "the saved file nests $(nesting atlimit.zampat) levels"
kill -0 "$app_pid" 2>/dev/null || fail "the program stopped ($(tail -5 "$log"))"
app_quit; rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc"
[ "$status" -eq 0 ] || cat "$log"

# The saved file opens again.
log="$work/console2.txt"
app_start "$log" "$app" atlimit.zampat
app_wait_for "$log" "[atlimit.zampat]" || fail "the saved file was not dealt with"
expect "Zam: opened [atlimit.zampat]"
app_quit; rc=$?
[ "$rc" -eq 0 ] || fail "second run: exit status $rc"
[ "$status" -eq 0 ] || cat "$log"
exit $status
