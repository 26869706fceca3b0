#!/usr/bin/env bash
# Runs the viewer in a private Xvfb with the sample wallpaper and the petals, and saves what the
# screen shows: scripts/screenshot-surface.sh [build folder] [picture.png]
# (defaults: build/release, surface-screenshot.png). Needs ImageMagick's "import".
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
out=$(realpath -m "${2:-surface-screenshot.png}")
mkdir -p "$(dirname "$out")"
assets=$(realpath surface/assets)
[ -f "$assets/sample.bmp" ] || scripts/make-surface-assets.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The viewer keeps its profile beside itself: give it a folder of its own.
cp "$build/bin/surface" "$build/bin/wallpapersender" "$build/bin/appletsender" "$work/"
export PANOREL_SCREEN=${PANOREL_SCREEN:-1280x768x24}
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export work assets out
scripts/with-xvfb.sh bash -c '
    set -e
    "$work/surface" & viewer=$!
    trap "kill $viewer 2>/dev/null; wait $viewer 2>/dev/null || true" EXIT
    "$work/wallpapersender" "$assets/sample.bmp"
    "$work/appletsender" sakura "$assets/sakura.bmp"
    "$work/appletsender" varir "$assets/varir.bmp"
    "$work/appletsender" sound "$assets/varir.wav"
    # The break shot, fade-out and fade-in of the new picture take about ten seconds.
    sleep ${PANOREL_SHOT_DELAY:-16}
    import -window root "$out"
'
echo "saved $out"
