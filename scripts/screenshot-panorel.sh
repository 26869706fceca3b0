#!/usr/bin/env bash
# Runs the whole system in a private Xvfb with a window manager, the way a user meets it on the
# first start: panorel is given our sample picture folder (registered without asking), starts
# the viewer, shows a wallpaper; the wallpaper is then changed twice with the change command's
# key (Ctrl+X) and the screen saved: scripts/screenshot-panorel.sh [build folder] [picture.png]
# (defaults: build/release, panorel-screenshot.png). Needs ImageMagick's "import" and xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
out=$(realpath -m "${2:-panorel-screenshot.png}")
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The programs keep their profiles beside themselves, and the registry store and the trash live
# in the user's folders: give the run folders of its own.
cp "$build/bin/panorel" "$build/bin/surface" "$build/bin/diagnosticmonitor" "$build"/bin/*.spi "$work/"
cp "$build/bin/unlha32.so" "$build/bin/panorel.html" "$work/" 2>/dev/null || true
scripts/make-sample-pictures.py "$work/samples"
export PANOREL_SCREEN=${PANOREL_SCREEN:-1280x768x24}
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export work out
scripts/with-xvfb.sh bash -c '
    set -e
    openbox >/dev/null 2>&1 & wm=$!
    # The progress lines of both programs tell what happened.
    "$work/diagnosticmonitor" >"$work/lines.txt" 2>&1 & monitor=$!
    sleep 1
    "$work/panorel" "$work/samples" & panorel=$!
    trap "kill $panorel $monitor $wm 2>/dev/null; wait $panorel 2>/dev/null || true" EXIT
    window=$(timeout 60 xdotool search --sync --name "Vantora Panorel" | head -n 1)
    # The first wallpapers are drawn and handed over; each change then runs through the key.
    sleep ${PANOREL_SHOT_DELAY:-14}
    for change in 1 2; do
        xdotool windowactivate --sync "$window" key --window "$window" ctrl+x
        sleep ${PANOREL_SHOT_DELAY:-14}
    done
    import -window root "$out"
    # Closing through the menu saves everything and closes the viewer after its effects.
    xdotool key --window "$window" shift+F10 && sleep 1 && xdotool key q
    wait $panorel
    for i in $(seq 100); do pgrep -f "$work/surface" >/dev/null || break; sleep 0.2; done
    echo "changes: $(grep -c "Primary Bitmap Set is Changed" "$work/lines.txt"), hand-overs: $(grep -c "Sent Surface" "$work/lines.txt")"
'
echo "saved $out"
