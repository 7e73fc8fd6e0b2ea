#!/usr/bin/env bash
# Starts the application under a virtual display with a patcher file whose
# loadbang drives arithmetic into a print, and whose subpatcher has a
# loadbang of its own, and checks on its console that the results appear
# without any message sent from outside, the subpatcher's first, each once.
#   loadbang_on_open.sh APP DATA_FOLDER
set -u
app="$1"
data="$2"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
. "$(dirname "$0")/app_support.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data/loadbang_chain.zampat" "$work"/
log="$work/console.txt"
cd "$work"
app_start "$log" "$app" loadbang_chain.zampat
status=0
# (1000 + 1) * 3
if ! app_wait_for "$log" ": 3003"; then echo "missing from the console: the loadbang's result 3003"; status=1; fi
inner=$(grep -n ': 7$' "$log" | head -1 | cut -d: -f1)
outer=$(grep -n ': 3003$' "$log" | head -1 | cut -d: -f1)
if [ -z "$inner" ]; then echo "missing from the console: the subpatcher's loadbang result 7"; status=1
elif [ -n "$outer" ] && [ "$inner" -gt "$outer" ]; then echo "the subpatcher's loadbang came after its parent's"; status=1; fi
[ "$(grep -c ': 3003$' "$log")" -le 1 ] || { echo "the loadbang fired more than once"; status=1; }
if grep -q "No such object" "$log"; then echo "unexpected on the console: No such object"; status=1; fi
# A print box shows its own name on each line, not its class name.
grep -q 'lbchain: 3003$' "$log" || { echo "the print box's name lbchain is not on its line"; status=1; }
grep -q 'lbinner: 7$' "$log" || { echo "the print box's name lbinner is not on its line"; status=1; }
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "the application stopped by itself"; status=1
fi
app_quit; rc=$?
cat "$log"
[ "$rc" -eq 0 ] || { echo "exit status $rc"; status=1; }
exit $status
