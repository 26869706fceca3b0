#!/usr/bin/env bash
# Saves pictures of the settings wizards as they show on a private Xvfb with the project's fonts:
# the property wizard (two pages), the event wizard, and the viewer's rendering and applet
# wizards over a rendered frame. scripts/screenshot-wizards.sh [build folder] [output folder]
# (defaults: build/test, wizard-screenshots). Needs ImageMagick's "import".
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/test}")
out=$(realpath -m "${2:-wizard-screenshots}")
mkdir -p "$out"
cmake --build "$build" --target test_propertywizard test_eventwizard test_viewerwizards
export PANOREL_WIZARD_SHOTS="$out"
export PANOREL_SCREEN=${PANOREL_SCREEN:-1024x768x24}
export ASAN_OPTIONS=detect_leaks=0
for suite in test_propertywizard test_eventwizard test_viewerwizards; do
    scripts/with-xvfb.sh "$build/bin/$suite" --gtest_filter='*.Screenshot'
done
ls "$out"/*.png
