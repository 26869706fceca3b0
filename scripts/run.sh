#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds the programs and starts the system.
# Without a display it runs inside a private Xvfb server and saves a screenshot to
# out/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
bin=build/release/bin
mkdir -p out
if [ -z "${DISPLAY:-}" ]; then
  exec scripts/with-xvfb.sh "$0" --inside-xvfb
fi
if [ "${1:-}" = "--inside-xvfb" ]; then
  echo "run: no programs to show yet; built programs are in $bin"
  import -window root out/screenshot.png && echo "run: screenshot saved to out/screenshot.png"
  exit 0
fi
echo "run: built programs are in $bin"
