#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target ZamUlk
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a build/bin/ZamUlk "$@"
fi
exec build/bin/ZamUlk "$@"
