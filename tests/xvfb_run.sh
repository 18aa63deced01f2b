#!/usr/bin/env bash
# Runs a command on an Xvfb of its own (a free display the server picks).
# Usage: xvfb_run.sh [--wm] [--screen WxHxD] COMMAND [ARGUMENTS...]
#   --wm       with a window manager (openbox), as on a desktop
#   --screen   the screen's size, 1024x768x24 unless told
set -euo pipefail
command -v Xvfb >/dev/null || { echo "xvfb_run: Xvfb is missing (scripts/setup installs it)"; exit 1; }
manager=no
screen=1024x768x24
while [ $# -gt 0 ]; do
  case $1 in
    --wm) manager=yes; shift ;;
    --screen) screen=$2; shift 2 ;;
    *) break ;;
  esac
done

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >"$work/xvfb.out" 2>&1 &
server=$!
wm=
trap '[ -n "$wm" ] && kill $wm 2>/dev/null; kill $server 2>/dev/null || true; wait $server 2>/dev/null || true; rm -rf "$work"' EXIT
for ((i = 0; i < 200; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "xvfb_run: Xvfb did not start: $(cat "$work/xvfb.out")"; exit 1; }

export DISPLAY=":$(head -1 "$work/display")"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
if [ "$manager" = yes ]; then
  command -v openbox >/dev/null || { echo "xvfb_run: openbox is missing (scripts/setup installs it)"; exit 1; }
  openbox --sm-disable >"$work/wm.out" 2>&1 &
  wm=$!
  # The manager owns the screen once it has set its check window on the root.
  for ((i = 0; i < 100; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
fi
"$@"
