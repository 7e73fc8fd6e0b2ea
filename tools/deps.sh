#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config git
      libgtest-dev libgmock-dev libbenchmark-dev
      juce-modules-source libasound2-dev libx11-dev libxext-dev libxrandr-dev
      libxinerama-dev libxcursor-dev libxcomposite-dev libfreetype-dev libfontconfig1-dev
      libgl-dev libosmesa6-dev libtiff-dev zlib1g-dev libpng-dev libjpeg-dev libexpat1-dev libxml2-utils rapidjson-dev
      libwebkit2gtk-4.0-dev libsqlite3-dev
      fontconfig fonts-dejavu-core xvfb xauth x11-utils x11-apps imagemagick
      clang libclang-rt-dev sox)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
