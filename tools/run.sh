#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it, handing it the
# files named (taken in the folder this script was started from).
set -euo pipefail
here=$PWD
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target ZamUlk
cd "$here"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$root/build/bin/ZamUlk" "$@"
fi
exec "$root/build/bin/ZamUlk" "$@"
