#!/usr/bin/env bash
# Runs tools/fuzz.sh against a folder that holds no fuzz build, with and
# without targets named, and checks that it says the build is missing and
# how to make it, blames no reproducer and fails.
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for args in "1 $work/nofuzz" "1 $work/nofuzz fuzz_json" "1 $work/nofuzz fuzz_json fuzz_xmltree"; do
  # shellcheck disable=SC2086
  "$root/tools/fuzz.sh" $args >"$work/out.txt" 2>&1
  rc=$?
  if [ "$rc" -eq 0 ]; then echo "tools/fuzz.sh $args: exit status 0"; status=1; fi
  if ! grep -q "fuzz build" "$work/out.txt" || ! grep -q "cmake --build" "$work/out.txt"; then
    echo "tools/fuzz.sh $args: does not say that the fuzz build is missing and how to make it"; status=1
  fi
  if grep -qi "reproducer" "$work/out.txt"; then echo "tools/fuzz.sh $args: blames a reproducer"; status=1; fi
  [ $status -eq 0 ] || cat "$work/out.txt"
done
# A fuzz build that lacks one named target says which.
mkdir -p "$work/partial/fuzz"
"$root/tools/fuzz.sh" 1 "$work/partial" fuzz_nosuchreader >"$work/out.txt" 2>&1 && { echo "partial build: exit status 0"; status=1; }
grep -q "not built in $work/partial/fuzz: fuzz_nosuchreader" "$work/out.txt" || { echo "partial build: target not named"; cat "$work/out.txt"; status=1; }
exit $status
