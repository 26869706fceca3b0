#!/usr/bin/env bash
# Runs a command inside a private Xvfb server with Mesa's software OpenGL. The server picks a free
# display number itself (-displayfd), so any number of these can run side by side. It does not
# reset when its last client leaves (-noreset), as a desktop with its window manager never does.
set -euo pipefail
size=${PANOREL_SCREEN:-1920x1080x24}
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset +extension GLX 3>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 30 display <"$fifo" || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
export LIBGL_ALWAYS_SOFTWARE=1
export QT_QPA_PLATFORM=xcb
"$@"
