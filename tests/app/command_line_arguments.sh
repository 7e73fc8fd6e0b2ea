#!/usr/bin/env bash
# Runs the program as a new user would, with each kind of argument, and
# reads its standard output and standard error apart:
# - "--help" and "--version" answer on the standard output and exit 0
#   without opening anything (with other arguments too);
# - each file named is reported as opened or, with the reason, as not
#   (missing, a folder, of a kind that is no patcher, damaged, without a
#   patcher), every console line on the standard output and nothing on the
#   standard error;
# - a box of an unknown class is reported with the name of its file, and no
#   internal class name nor a doubled "error:" reaches the console.
#   command_line_arguments.sh APP DATA_FOLDER
set -u
app="$1"
data="$2"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
. "$(dirname "$0")/app_support.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "$1"; status=1; }

for arg in --help --version; do
  "$app" "$arg" missing.zampat >"$work/out.txt" 2>"$work/err.txt"
  rc=$?
  [ "$rc" -eq 0 ] || fail "$arg: exit status $rc"
  [ -s "$work/err.txt" ] && fail "$arg: wrote to the standard error: $(cat "$work/err.txt")"
  grep -q "unable to open" "$work/out.txt" && fail "$arg: the program started and opened files"
  case $arg in
    --help) grep -q "^Usage: ZamUlk \[FILE\]" "$work/out.txt" || fail "--help: no usage line: $(cat "$work/out.txt")"
            grep -q -- "--version" "$work/out.txt" || fail "--help does not list --version" ;;
    --version) [ "$(cat "$work/out.txt")" = "Zam/Ulk Runtime 0.1.0" ] || fail "--version: $(cat "$work/out.txt")" ;;
  esac
done

cp "$data/empty.zampat" "$data/notjson.zampat" "$data/unknown_class.zampat" "$data/e2e_notes.xyz" "$work"/
mkdir "$work/folder.zampat"
echo '{ "boxes" : [ ] }' >"$work/nopatcher.zampat"
cd "$work"
out="$work/console.txt"
err="$work/errors.txt"
"$app" empty.zampat missing.zampat folder.zampat e2e_notes.xyz notjson.zampat nopatcher.zampat unknown_class.zampat \
  >"$out" 2>"$err" &
app_pid=$!
app_wait_for "$out" "unknown_class.zampat]" || fail "the last file was not reported"
app_quit; rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc"
expect() { grep -qxF -- "$1" "$out" || fail "missing from the standard output: $1"; }
expect "Zam: opened [empty.zampat]"
expect "Zam: opened [unknown_class.zampat]"
expect "Zam: unable to open [missing.zampat]: no such file"
expect "Zam: unable to open [folder.zampat]: it is a folder"
expect "Zam: unable to open [e2e_notes.xyz]: not a patcher file"
expect "error parsing patcher file notjson.zampat"
expect "Zam: unable to open [notjson.zampat]: the file could not be read as a patcher"
expect "error: patcher file nopatcher.zampat missing patcher!"
expect "Zam: unable to open [nopatcher.zampat]: the file could not be read as a patcher"
expect "unknown_class.zampat: error: e2e_nosuchthing: No such object"
for word in juibogus newobj jpatcher "error: error"; do
  grep -qF -- "$word" "$out" && fail "an internal name reached the console: $word"
done
[ -s "$err" ] && fail "posts went to the standard error: $(cat "$err")"
if [ $status -ne 0 ]; then echo "--- standard output"; cat "$out"; fi
exit $status
