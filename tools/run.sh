#!/usr/bin/env bash
# Installs what is missing, builds the program with what it loads at
# start-up (the MIDI drivers) and starts it through tools/start.sh, handing
# it the files named (taken in the folder this script was started from).
# Killing this script asks the program to quit and leaves nothing behind.
set -euo pipefail
here=$PWD
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target ZamUlk
cd "$here"
exec "$root/tools/start.sh" "$@"
