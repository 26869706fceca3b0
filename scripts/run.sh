#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds the programs and starts the system:
# the viewer `surface` showing the sample wallpaper. Without a display it runs inside a private
# Xvfb server and saves a screenshot to out/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
mkdir -p out
if [ -z "${DISPLAY:-}" ]; then
  exec scripts/screenshot-surface.sh build/release out/screenshot.png
fi
[ -f surface/assets/sample.bmp ] || scripts/make-surface-assets.py
bin=build/release/bin
"$bin/surface" & viewer=$!
"$bin/wallpapersender" surface/assets/sample.bmp
echo "run: the viewer is running (pid $viewer); close it from its context menu"
wait "$viewer"
