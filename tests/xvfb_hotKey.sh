#!/usr/bin/env bash
# The global hot key on a real X server: Alt+S while another client has the
# focus starts a run without activating Quorba's window, and Alt+S during a
# slow run cancels it. Usage: xvfb_hotKey.sh QUORBA_EXECUTABLE
set -euo pipefail
quorba=$(realpath "$1")

for tool in Xvfb xdotool xmessage xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "xvfb_hotKey: $tool is missing (scripts/setup installs it)"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  # Clients first, the server last.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "xvfb_hotKey: FAIL: $*"; [ -f "$work/quorba.out" ] && sed 's/^/  quorba: /' "$work/quorba.out"; exit 1; }

# waitFor SECONDS COMMAND...: until the command succeeds.
waitFor() {
  local limit=$(( $1 * 10 )); shift
  for ((i = 0; i < limit; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# A display of our own: with -displayfd the server picks a free number and
# writes it to the descriptor once it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.out" 2>&1 &
pids+=($!)
waitFor 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.out")"
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
waitFor 10 xdpyinfo || fail "no X server on $DISPLAY"

app="$work/app"
mkdir -p "$app/tree" "$app/out"
for i in 1 2 3 4; do echo "page $i" >"$app/tree/f$i.txt"; done
report="$app/processing.quorba.log"
instructions() { # COMMAND: every page is stale, its target never exists
  printf '[instructions]\n%s/tree{ *.txt : none ( %s/missing/$@ : %s/$@ ) %s ; }\n' "$app" "$app" "$app" "$1" \
    >"$app/hot.quorba.ini"
}
instructions true

"$quorba" --app-dir "$app" >"$work/quorba.out" 2>&1 &
pids+=($!)
waitFor 20 xdotool search --name '^Quorba - 2002\.10\.5$' || fail "the window did not open"
quorbaWindow=$(xdotool search --name '^Quorba - 2002\.10\.5$' | head -1)
# The console was created at load and hidden when the window first came up.
xdotool search --name '^console - Quorba$' >/dev/null || fail "no console window"
waitFor 10 bash -c "! xdotool search --onlyvisible --name '^console - Quorba\$'" || fail "the console stayed shown"

xmessage -geometry 300x80+600+500 "another application" &
pids+=($!)
waitFor 10 xdotool search --name '^xmessage$' || fail "the other client did not open"
other=$(xdotool search --name '^xmessage$' | head -1)
xdotool windowfocus --sync "$other"
focused=$(xdotool getwindowfocus)
[ "$focused" = "$other" ] || fail "could not focus the other client ($focused, not $other)"

# 1. Alt+S runs the definition; the focus stays where it was.
xdotool key --clearmodifiers alt+s
waitFor 20 grep -q 'processing:4files' "$report" || fail "Alt+S started no run"
[ "$(xdotool getwindowfocus)" = "$other" ] || fail "the run took the focus"
[ "$(xdotool getwindowfocus)" != "$quorbaWindow" ] || fail "the window was activated"
echo "xvfb_hotKey: Alt+S ran the definition without taking the focus"

# 2. The same with NumLock and CapsLock on: the lock keys do not matter.
for locks in Num_Lock Caps_Lock "Num_Lock Caps_Lock"; do
  rm -f "$report"
  xdotool key $locks
  xdotool key alt+s
  waitFor 20 grep -q 'processing:4files' "$report" || fail "Alt+S with $locks on started no run"
  xdotool key $locks
done
echo "xvfb_hotKey: Alt+S with NumLock, CapsLock or both on ran the definition"

# 3. Alt+S during a slow run is the Cancel: the walk ends after the file under way.
rm -f "$report" "$app/started"
instructions "sh -c 'touch $app/started && sleep 2'"
start=$(date +%s%N)
xdotool key --clearmodifiers alt+s
waitFor 20 test -e "$app/started" || fail "Alt+S started no slow run"
xdotool key --clearmodifiers alt+s
waitFor 20 test -s "$report" || fail "the slow run wrote no report"
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
grep -q 'processing:1files' "$report" || fail "the second Alt+S did not cancel: $(tail -1 "$report")"
[ "$elapsed" -lt 6000 ] || fail "the cancelled run took ${elapsed} ms"
[ "$(xdotool getwindowfocus)" = "$other" ] || fail "the cancelled run took the focus"
echo "xvfb_hotKey: a second Alt+S cancelled the slow run after ${elapsed} ms"

# 4. A second Quorba cannot have Alt+S: pressed in its window, it runs that
# window's definition, never the first one's. (The first holds the key and
# hands such a press on; the second has it as its own window's key.)
app2="$work/app2"
mkdir -p "$app2/tree"
echo "page" >"$app2/tree/g.txt"
printf '[instructions]\n%s/tree{ *.txt : none ( %s/missing/$@ : %s/$@ ) true ; }\n' "$app2" "$app2" "$app2" \
  >"$app2/second.quorba.ini"
instructions true
rm -f "$report"
"$quorba" --app-dir "$app2" >"$work/quorba2.out" 2>&1 &
second=$!
pids+=($second)
secondWindow() { xdotool search --all --pid "$second" --name '^Quorba - 2002\.10\.5$' | head -1; }
waitFor 20 secondWindow || fail "the second window did not open"
waitFor 10 xdotool windowfocus --sync "$(secondWindow)" || fail "could not focus the second window"
xdotool key --clearmodifiers alt+s
waitFor 20 grep -q 'processing:1files' "$app2/processing.quorba.log" || fail "Alt+S in the second window ran nothing there"
[ ! -e "$report" ] || fail "Alt+S in the second window ran the first one's definition"
echo "xvfb_hotKey: Alt+S in a second Quorba's window ran that one's definition only"

echo "xvfb_hotKey: 4 passed, 0 failed"
