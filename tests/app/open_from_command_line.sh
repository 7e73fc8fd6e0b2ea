#!/usr/bin/env bash
# Starts the application under a virtual display with patcher files named
# on its command line (relative to the current folder, absolute, in a
# folder whose name holds a space, missing, damaged, of an unknown kind,
# an old text patcher named ".pat",
# with a box of an unknown class, opening itself as an abstraction, with a
# subpatcher and abstractions beside it), and checks on its console output
# that each was reported as opened or, with the reason, as not, and that the program kept running until
# asked to quit.
#   open_from_command_line.sh APP DATA_FOLDER
set -u
app="$1"
data="$2"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
. "$(dirname "$0")/app_support.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$data"/. "$work"/
# The abstractions beside the files that use them: a patcher's own folder
# is searched for the names its boxes make.
cp "$data"/lib/*.zampat "$work"/
mkdir "$work/with space"
cp "$data/empty.zampat" "$work/with space/empty copy.zampat"
# An old text patcher named ".pat", which the name alone would take for a
# compiled one.
printf '#N vpatcher 20 74 620 474;\r#P newex 30 40 60 196617 + 1;\r#P pop;\r' > "$work/oldtext.pat"
log="$work/console.txt"
cd "$work"
app_start "$log" "$app" empty.zampat chain.zampat "$work/unknown_class.zampat" missing.zampat notjson.zampat \
  "with space/empty copy.zampat" e2e_self.zampat nested.zampat oldtext.pat e2e_notes.xyz
# The last file named is dealt with last.
app_wait_for "$log" "Zam: unable to open [e2e_notes.xyz]"
status=0
expect() {
  if ! grep -qF -- "$1" "$log"; then echo "missing from the console: $1"; status=1; fi
}
refuse() {
  if grep -v '^cmd line ' "$log" | grep -qF -- "$1"; then echo "unexpected on the console: $1"; status=1; fi
}
expect "Zam/Ulk Runtime"
expect "cmd line empty.zampat"
expect "e2e_nosuchthing: No such object"
expect "patcher attempting to load itself: "
expect "Zam: unable to open [missing.zampat]"
expect "error parsing patcher file notjson.zampat"
expect "Zam: unable to open [e2e_notes.xyz]"
expect "Zam: opened [empty.zampat]"
expect "Zam: opened [with space/empty copy.zampat]"
expect "Zam: opened [$work/unknown_class.zampat]"
expect "Zam: opened [chain.zampat]"
expect "Zam: opened [nested.zampat]"
expect "Zam: opened [e2e_self.zampat]"
expect "Zam: opened [oldtext.pat]"
refuse "oldtext.pat: can't open"
refuse "unable to open [oldtext.pat]"
refuse "Zam: unable to open [empty.zampat]"
refuse "Zam: unable to open [with space"
refuse "unable to open [$work/unknown_class.zampat]"
refuse "unable to open [chain.zampat"
refuse "error: chain.zampat"
refuse "nested.zampat: "
refuse "e2e_times"
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "the application stopped by itself"; status=1
fi
app_quit; rc=$?
cat "$log"
[ "$rc" -eq 0 ] || { echo "exit status $rc"; status=1; }
exit $status
