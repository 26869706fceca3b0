#!/usr/bin/env bash
# Installs every Debian package the project builds, runs or tests with.
# Quick when everything is there already: only missing packages are fetched.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config git
  # user interface, X11, OpenGL (Mesa's llvmpipe where there is no GPU)
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libgl1-mesa-dri libegl-dev
  libx11-dev libxcb1-dev libxss-dev libxrandr-dev xvfb xauth x11-utils imagemagick
  # fonts: a metric twin of Arial and a Japanese gothic
  fonts-liberation2 fonts-ipafont-gothic
  # decoder plug-ins and sound
  libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev libarchive-dev libasound2-dev
  # checks: unit tests, benchmarks, fuzzing, outside reference tools
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  libjpeg-turbo-progs python3-pil zip unzip lhasa jlha-utils xz-utils bzip2 zstd
  # the installer's launchers are checked with desktop-file-validate
  desktop-file-utils
  # the main program's demo and end-to-end checks: a window manager, key presses, and an X
  # wallpaper setter to compare the wallpaper change with
  openbox xdotool feh
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
