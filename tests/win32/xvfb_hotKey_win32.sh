#!/usr/bin/env bash
# The hot key of the native window under Wine on a real X server: Alt+S
# through xdotool runs the definition, and Alt+S during a slow run cancels
# it. Usage (on a display of its own, see tests/xvfb_run.sh):
#   xvfb_hotKey_win32.sh WINE_RUN QUORBA_EXE QTOOL_EXE
set -euo pipefail
wineRun=$1
quorba=$2
qtool=$3

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "xvfb_hotKey_win32: FAIL: $*"; exit 1; }
waitFor() { # SECONDS COMMAND...: until the command succeeds, at most that long
  local until=$(( $(date +%s) + $1 )); shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$until" ] || return 1
    sleep 0.1
  done
}
windows() { echo "Z:${1//\//\\}"; } # a path of the Linux side as Wine names it

app="$work/app"
mkdir -p "$app/tree"
cp "$quorba" "$qtool" "$app/"
for i in 1 2 3 4; do echo "page $i" >"$app/tree/f$i.txt"; done
report="$app/processing.quorba.log"
instructions() { # COMMAND: every page is stale, its target never exists
  printf '[instructions]\r\n%s { *.txt : none ( %s\\missing\\$@ : ) %s ; }\r\n' \
    "$(windows "$app/tree")" "$(windows "$app")" "$1" >"$app/hot.quorba.ini"
}
instructions 'qtool exit 0'

# On a Wine desktop of its own (see tests/e2eWin32.cmake): its window on the
# X server holds Quorba's, which has the focus there.
"$wineRun" explorer /desktop=quorbaHotKey,800x600 "$app/quorba.exe" >"$work/quorba.out" 2>&1 &
pid=$!
waitFor 30 xdotool search --name '^quorbaHotKey - Wine desktop$' || fail "the Wine desktop did not open"
desktop=$(xdotool search --name '^quorbaHotKey - Wine desktop$' | head -1)
altS() { xdotool key --window "$desktop" alt+s; }
# Wine's desktop is one window to X: the Sync button's caption is read by
# qtool. Without a display, so that it opens no desktop on one (a desktop
# of its own would set the screen's size for every Wine program).
syncCaption() {
  env -u DISPLAY "$wineRun" "$app/qtool.exe" caption quorbaHotKey QuorbaMain 102 2>/dev/null | tr -d '\r'
}
idle() { [ "$(syncCaption)" = Sync ]; }
waitFor 60 idle || fail "the window did not come up"

# 1. Alt+S runs the definition. Wine drops a key now and then while it is
# busy: one that started no run is pressed again.
for ((try = 0; try < 3; try++)); do
  altS
  waitFor 10 grep -q 'processing:4files' "$report" && break
done
grep -q 'processing:4files' "$report" || fail "Alt+S started no run"
waitFor 30 idle || fail "the run did not end"
echo "xvfb_hotKey_win32: Alt+S ran the definition"

# 2. Alt+S during a slow run is the Cancel: the walk ends after the file under way.
# The run has begun once the first command's capture file is there.
rm -f "$report" "$app/quorba.log"
instructions 'qtool sleep 2000'
for ((try = 0; try < 3; try++)); do
  altS
  waitFor 10 test -e "$app/quorba.log" && break
done
test -e "$app/quorba.log" || fail "Alt+S started no slow run"
start=$(date +%s%N)
altS
waitFor 20 test -s "$report" || fail "the slow run wrote no report"
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
grep -q 'processing:1files' "$report" || fail "the second Alt+S did not cancel: $(tail -1 "$report")"
[ "$elapsed" -lt 5000 ] || fail "the cancelled run took ${elapsed} ms"
echo "xvfb_hotKey_win32: a second Alt+S cancelled the slow run after ${elapsed} ms"

echo "xvfb_hotKey_win32: 2 passed, 0 failed"
