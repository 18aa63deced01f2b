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
waitFor() { # SECONDS COMMAND...: until the command succeeds
  local limit=$(( $1 * 10 )); shift
  for ((i = 0; i < limit; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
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

# 1. Alt+S runs the definition (pressed until the window is up).
hotKeyRan() { altS; sleep 0.5; grep -q 'processing:4files' "$report"; }
waitFor 30 hotKeyRan || fail "Alt+S started no run"
echo "xvfb_hotKey_win32: Alt+S ran the definition"

# 2. Alt+S during a slow run is the Cancel: the walk ends after the file under way.
# The run has begun once the first command's capture file is there (Wine
# drops a key now and then while it is busy: it is pressed again until then).
# A press of step 1 that Wine delivered late starts one more quick run: it
# ends before the slow one is asked for.
sleep 2
rm -f "$report" "$app/quorba.log"
instructions 'qtool sleep 2000'
for ((try = 0; try < 5; try++)); do
  altS
  waitFor 3 test -e "$app/quorba.log" && break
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
