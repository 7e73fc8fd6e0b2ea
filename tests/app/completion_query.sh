#!/usr/bin/env bash
# The query object of the object boxes' completion list ships beside the
# program and is found by name: a patcher holding an "ezquery" box opens
# with that box made, while a box of a name that no class has reports it.
#   completion_query.sh APP
set -u
app="$1"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
. "$(dirname "$0")/app_support.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "$1"; status=1; }
[ -d "$(dirname "$app")/externals/ezquery.zxo" ] || fail "the query object is not built beside the program"
cat >"$work/query.zampat" <<'PATCH'
{ "patcher" : { "fileversion" : 1, "rect" : [ 100.0, 100.0, 400.0, 300.0 ], "boxes" : [
  { "box" : { "zamclass" : "newobj", "id" : "obj-1", "text" : "ezquery", "patching_rect" : [ 30.0, 40.0, 100.0, 22.0 ] } },
  { "box" : { "zamclass" : "newobj", "id" : "obj-2", "text" : "nosuchclasszz", "patching_rect" : [ 30.0, 90.0, 100.0, 22.0 ] } } ] } }
PATCH
log="$work/console.txt"
cd "$work"
app_start "$log" "$app" query.zampat
app_wait_for "$log" "Zam: opened [query.zampat]" || fail "the file was not opened"
grep -qF "nosuchclasszz: No such object" "$log" || fail "a name without a class was not reported"
grep -qF "ezquery: No such object" "$log" && fail "the query object was not found"
app_quit || fail "the program did not quit cleanly"
[ $status -eq 0 ] || cat "$log"
exit $status
