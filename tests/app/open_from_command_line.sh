#!/usr/bin/env bash
# Starts the application under a virtual display with patcher files named
# on its command line (relative to the current folder, absolute, in a
# folder whose name holds a space, missing, damaged, of an unknown kind,
# with a box of an unknown class, opening itself as an abstraction), and
# checks on its console output that each was opened or reported, and that
# the program kept running until asked to quit.
#   open_from_command_line.sh APP DATA_FOLDER
set -u
app="$1"
data="$2"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$data"/. "$work"/
mkdir "$work/with space"
cp "$data/empty.zampat" "$work/with space/empty copy.zampat"
log="$work/console.txt"
cd "$work"
"$app" empty.zampat chain.zampat "$work/unknown_class.zampat" missing.zampat notjson.zampat \
  "with space/empty copy.zampat" e2e_self.zampat e2e_notes.xyz >"$log" 2>&1 &
pid=$!
# Up once the banner is out and the last file named has been dealt with.
for _ in $(seq 1 200); do
  grep -q "Zam: unable to open \[e2e_notes.xyz\]" "$log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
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
refuse "Zam: unable to open [empty.zampat]"
refuse "Zam: unable to open [with space"
refuse "unknown_class.zampat]"
refuse "chain.zampat"
if ! kill -0 "$pid" 2>/dev/null; then
  echo "the application stopped by itself"; status=1
else
  kill -TERM "$pid"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the application did not quit on SIGTERM"; kill -9 "$pid"; status=1
  fi
fi
wait "$pid"; rc=$?
cat "$log"
[ "$rc" -eq 0 ] || { echo "exit status $rc"; status=1; }
exit $status
