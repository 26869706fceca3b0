#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds the programs and starts the system:
# panorel, which starts the viewer `surface`. On the first start it is given our sample picture
# folder, registered without asking. Without a display it runs inside a private Xvfb server
# with a window manager, changes the wallpaper twice and saves a screenshot to
# out/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
mkdir -p out
if [ -z "${DISPLAY:-}" ]; then
  exec scripts/screenshot-panorel.sh build/release out/screenshot.png
fi
bin=build/release/bin
arguments=()
if [ ! -f "$bin/profile/element_directorylist" ]; then
  scripts/make-sample-pictures.py "$bin/samples"
  arguments=("$(realpath "$bin/samples")")
fi
exec "$bin/panorel" "${arguments[@]}"
