#!/usr/bin/env bash
# What the program says as it starts: with the MIDI driver built beside it
# and no ALSA sequencer on the machine, one line says that the sequencer is
# unavailable (the driver reaches the kernel through the framework library
# in Frameworks/ beside the program, handed over whole) and nothing says
# that there is no driver; a copy of the
# program with no driver folder beside it says that it has none.
#   startup_messages.sh APP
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

run_once() { # run_once LOG PROGRAM: starts it, waits for it to be up, quits it
  app_start "$1" "$2"
  app_wait_for "$1" "Zam/Ulk Runtime" || fail "$2 did not come up"
  app_quit || fail "$2 did not quit cleanly"
}

[ -d "$(dirname "$app")/mididrivers/alsamidi.zxo" ] || fail "the MIDI driver is not built beside the program"
run_once "$work/with_driver.txt" "$app"
if [ -e /dev/snd/seq ]; then
  echo "this machine has an ALSA sequencer: the no-sequencer case is not run"
else
  [ "$(grep -c "sequencer is unavailable" "$work/with_driver.txt")" -eq 1 ] ||
    fail "not exactly one line about the missing sequencer"
fi
for text in "No midi driver folder or default driver" "unable to create object bundle" "unknown external object type" \
    "MIDI is unavailable" "unable to load object bundle executable" "have no setter in the framework"; do
  grep -qF "$text" "$work/with_driver.txt" && fail "with the driver built: $text"
done

mkdir "$work/bin"
cp "$app" "$work/bin/"
run_once "$work/without_driver.txt" "$work/bin/$(basename "$app")"
grep -qF "No midi driver folder or default driver" "$work/without_driver.txt" ||
  fail "without a driver the program does not say that it has none"
if [ $status -ne 0 ]; then
  for f in "$work"/*.txt; do echo "--- $f"; cat "$f"; done
fi
exit $status
