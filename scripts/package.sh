#!/usr/bin/env bash
# Writes an installable folder: the installer `kelvane`, its install script "kelvane.inx" and the
# package "panorel.qpk" holding the programs that were built (panorel, surface), our plug-ins,
# the LHA archiver library, the help page, the viewer's pictures and sound and our sample
# wallpaper. Start `kelvane` in that folder to install.
#
#   scripts/package.sh <folder>
#
# It builds the release tree first. PANOREL_PACKAGE_TREE=<build tree> takes the programs from a
# tree that is already built instead (the installer's tests use the test tree).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: scripts/package.sh <folder>" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."

if [ -n "${PANOREL_PACKAGE_TREE:-}" ]; then
  tree=$(cd "$PANOREL_PACKAGE_TREE" && pwd)
else
  scripts/build.sh release
  tree=$PWD/build/release
fi
bin=$tree/bin
for needed in kelvane packagemaker; do
  [ -x "$bin/$needed" ] || { echo "package: $bin/$needed is missing" >&2; exit 1; }
done
[ -f surface/assets/sample.bmp ] || scripts/make-surface-assets.py

files=()
for program in panorel surface; do
  if [ -x "$bin/$program" ]; then files+=("$bin/$program")
  else echo "package: no $program in $bin, packaged without it" >&2; fi
done
shopt -s nullglob
files+=("$bin"/*.spi)
for file in "$bin/unlha32.so" "$bin/panorel.html"; do
  [ -f "$file" ] && files+=("$file")
done
files+=(surface/assets/sample.bmp surface/assets/sakura.bmp surface/assets/varir.bmp
        surface/assets/varir.wav)

shortcuts=()
if [ -x "$bin/panorel" ]; then shortcuts+=(--shortcut "panorel=Vantora Panorel"); fi
if [ -f "$bin/panorel.html" ]; then
  shortcuts+=(--shortcut "panorel.html=Vantora Panorel ヘルプ")
fi

rm -f "$out/kelvane" "$out/kelvane.inx" "$out/panorel.qpk"
"$bin/packagemaker" "$out" --application panorel --binded panorel \
  --title "Vantora Panorel" --sendto "Vantora Panorel の壁紙にする" --username \
  "${shortcuts[@]}" "${files[@]}"
cp "$bin/kelvane" "$out/kelvane"
echo "package: start $out/kelvane to install"
