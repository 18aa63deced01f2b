#!/usr/bin/env bash
# Runs a command on an Xvfb of its own (a free display the server picks).
# Usage: xvfb_run.sh COMMAND [ARGUMENTS...]
set -euo pipefail
command -v Xvfb >/dev/null || { echo "xvfb_run: Xvfb is missing (scripts/setup installs it)"; exit 1; }

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.out" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true; rm -rf "$work"' EXIT
for ((i = 0; i < 200; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "xvfb_run: Xvfb did not start: $(cat "$work/xvfb.out")"; exit 1; }

export DISPLAY=":$(head -1 "$work/display")"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
"$@"
