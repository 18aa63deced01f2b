#!/usr/bin/env bash
# The two Debian packages as a user gets them: made by CPack from the build and
# checked by lintian; quorba alone (no Qt, no X) unpacked into a scratch root
# and run headless, then quorba-window beside it, and the quorba installed
# there run from its installed path: --version, the per-user folder on first
# use, --list, a --sync of the installed example, the manual pages, the
# completions, and the window from the desktop entry's command on an X server
# of its own.
# Usage: installedPackage_test.sh BUILD_FOLDER VERSION
set -euo pipefail
build=$(realpath "$1")
version=$2

for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli man Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "installedPackage: FAIL: $tool is missing (scripts/setup --for test installs it)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
fail() { echo "installedPackage: FAIL: $*"; exit 1; }
ok() { echo "installedPackage: $*"; passed=$((passed + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.out" 2>&1 || fail "cpack: $(cat "$work/cpack.out")"
deb="$work/package/quorba_${version}_amd64.deb"
windowDeb="$work/package/quorba-window_${version}_amd64.deb"
[ -f "$deb" ] && [ -f "$windowDeb" ] || fail "not both packages: $(ls "$work/package")"
# Read whole before grep: grep -q leaves at its first match, and under pipefail
# the writer's SIGPIPE would fail the line.
depends=$(dpkg-deb -f "$deb" Depends)
! grep -qiE 'qt|xcb|x11|libgl|canberra' <<<"$depends" || fail "quorba pulls in a desktop library: $depends"
grep -q 'quorba-window (= '"$version"')' <<<"$(dpkg-deb -f "$deb" Recommends)" ||
  fail "quorba does not recommend its window: $(dpkg-deb -f "$deb" Recommends)"
windowDepends=$(dpkg-deb -f "$windowDeb" Depends)
grep -q 'libqt6widgets6' <<<"$windowDepends" || fail "quorba-window does not depend on Qt: $windowDepends"
grep -q 'libqt6dbus6' <<<"$windowDepends" || fail "quorba-window does not depend on Qt's D-Bus (notifications): $windowDepends"
grep -q 'quorba (= '"$version"')' <<<"$windowDepends" || fail "quorba-window does not depend on quorba: $windowDepends"
lintian --fail-on error,warning "$deb" "$windowDeb" >"$work/lintian.out" 2>&1 || fail "lintian: $(cat "$work/lintian.out")"
ok "two packages, quorba without Qt or X, quorba-window with them; lintian finds nothing"

# quorba alone, as apt-get install --no-install-recommends gives it on a server.
root="$work/root"
dpkg-deb -x "$deb" "$root"
export HOME="$work/home" XDG_CONFIG_HOME=
unset QUORBA_APP_DIR
mkdir -p "$HOME"
alone="$work/alone"
cp -r "$root/usr/share/doc/quorba/examples" "$alone"
"$root/usr/bin/quorba" --sync gzip --app-dir "$alone/app" --set "root=$alone/site" >"$work/sync.out" 2>&1 ||
  fail "--sync with quorba alone: $(cat "$work/sync.out")"
grep -q '^processing:13files$' "$work/sync.out" || fail "quorba alone processed other than 13 files: $(cat "$work/sync.out")"
status=0
DISPLAY= "$root/usr/bin/quorba" >"$work/window.out" 2>&1 || status=$?
[ "$status" = 2 ] && grep -q 'its package is quorba-window' "$work/window.out" ||
  fail "the window without its package: status $status, $(cat "$work/window.out")"
rm -rf "$HOME"/.config "$alone"
ok "quorba alone syncs the example, and says which package has the window"

dpkg-deb -x "$windowDeb" "$root"
ok "$(basename "$deb") and $(basename "$windowDeb") unpacked"

module=$(cd "$root" && find usr/lib -name libquorba-window.so -print -quit)
for file in usr/bin/quorba "$module" usr/share/applications/quorba.desktop \
  usr/share/icons/hicolor/scalable/apps/quorba.svg usr/share/icons/hicolor/48x48/apps/quorba.png \
  usr/share/metainfo/org.quorba.quorba.metainfo.xml usr/share/man/man1/quorba.1.gz \
  usr/share/man/man5/quorba-definitions.5.gz usr/share/bash-completion/completions/quorba \
  usr/share/zsh/vendor-completions/_quorba usr/share/doc/quorba/copyright usr/share/doc/quorba/changelog.gz \
  usr/share/doc/quorba-window/copyright usr/share/doc/quorba/definitions.md \
  usr/share/doc/quorba/examples/app/gzip.quorba.ini; do
  [ -n "$file" ] && [ -f "$root/$file" ] || fail "the packages hold no /$file"
done
desktop-file-validate "$root/usr/share/applications/quorba.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --strict "$root/usr/share/metainfo/org.quorba.quorba.metainfo.xml" >"$work/as.out" 2>&1 ||
  fail "appstreamcli: $(cat "$work/as.out")"
ok "every file in its place; the desktop entry and the metainfo validate"

for page in man1/quorba.1.gz man5/quorba-definitions.5.gz; do
  MANWIDTH=80 man --warnings -l "$root/usr/share/man/$page" >"$work/man.out" 2>"$work/man.err" || fail "man $page"
  [ ! -s "$work/man.err" ] || fail "man $page warns: $(cat "$work/man.err")"
  grep -q '^NAME' "$work/man.out" || fail "man $page has no NAME section"
done
grep -q 'quorba --where' "$work/man.out" || fail "the definitions page does not read as the document"
ok "both manual pages render without a warning"

quorba="$root/usr/bin/quorba"
[ "$("$quorba" --version)" = "quorba $version" ] || fail "--version says $("$quorba" --version)"
where=$("$quorba" --where)
[ "$(head -1 <<<"$where")" = "$HOME/.config/quorba" ] || fail "--where gives $where"
[ "$("$quorba" --list)" = "example.quorba.ini" ] || fail "--list gives $("$quorba" --list)"
[ -f "$HOME/.config/quorba/quorba.ini" ] || fail "no settings file in the per-user folder"
ok "--version, and the per-user folder made on first use with its example"

examples="$root/usr/share/doc/quorba/examples"
"$quorba" --sync gzip --app-dir "$examples/app" --set "root=$examples/site" >"$work/sync.out" 2>&1 ||
  fail "--sync of the installed example: $(cat "$work/sync.out")"
grep -q '^processing:13files$' "$work/sync.out" || fail "the example processed other than 13 files: $(cat "$work/sync.out")"
[ -f "$examples/site/blog/index.html.gz" ] || fail "no compressed copy made"
"$quorba" --sync gzip --app-dir "$examples/app" --set "root=$examples/site" >"$work/sync.out" 2>&1 ||
  fail "second --sync of the installed example: $(cat "$work/sync.out")"
grep -q '^processing:0files$' "$work/sync.out" || fail "a second run found work to do: $(cat "$work/sync.out")"
ok "--sync of the installed example compresses its 13 pages, then finds nothing stale"

# The completions offer every option --help names and, after --sync, the definitions.
options=$("$quorba" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
# offersAll SHELL OFFERED: fails unless OFFERED names each of the options.
offersAll() {
  local option
  for option in $options; do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$2" || fail "$1 completion does not offer $option"
  done
}
if [ -f /usr/share/bash-completion/bash_completion ]; then
  offered=$(PATH="$root/usr/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1/usr/share/bash-completion/completions/quorba"
    COMP_WORDS=(quorba --sync ex); COMP_CWORD=2; COMP_LINE="quorba --sync ex"; COMP_POINT=${#COMP_LINE}
    _quorba; echo "${COMPREPLY[*]}"
    COMP_WORDS=(quorba --wh); COMP_CWORD=1; COMP_LINE="quorba --wh"; COMP_POINT=${#COMP_LINE}
    _quorba; echo "${COMPREPLY[*]}"' _ "$root")
  [ "$offered" = $'example\n--where' ] || fail "bash completion offers: $offered"
  offered=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1/usr/share/bash-completion/completions/quorba"
    COMP_WORDS=(quorba --); COMP_CWORD=1; COMP_LINE="quorba --"; COMP_POINT=${#COMP_LINE}
    _quorba; echo "${COMPREPLY[*]}"' _ "$root")
  offersAll bash "$offered"
  ok "bash completion offers the definitions and every option"
else
  echo "installedPackage: bash completion not tried: bash-completion is not installed"
fi
if command -v zsh >/dev/null; then
  # What an interactive zsh lists at Tab Tab after a line, read up to a marker
  # printed after it, so that a slow machine only takes longer.
  cat >"$work/list.zsh" <<'EOF'
zmodload zsh/zpty
export TERM=xterm # without a terminal type the line editor lists nothing
zpty z zsh -f -i
out=
# upTo TEXT: reads what the shell shows until TEXT is in it.
upTo() {
  for i in {1..600}; do
    if zpty -r -t z chunk; then out+=$chunk; else sleep 0.05; fi
    [[ $out == *$1* ]] && return 0
  done
  return 1
}
zpty -w z "PS1=\${:-zle}'> '; fpath=($1 \$fpath); autoload -U compinit; compinit -u -D; zstyle ':completion:*' list-prompt ''; LISTMAX=10000"
# Typed once the line editor shows its prompt: typed earlier, the line may be lost.
upTo 'zle> ' && out= &&
  zpty -w -n z "$2"$'\t\t\C-u' &&
  zpty -w z 'print listing:${:-end}' &&
  upTo listing:end
zpty -d z
print -r -- ${out//$'\r'/}
EOF
  listZsh() { PATH="$root/usr/bin:$PATH" zsh -f "$work/list.zsh" "$root/usr/share/zsh/vendor-completions" "$1"; }
  offered=$(listZsh 'quorba --')
  [[ $offered == *listing:end* ]] || fail "zsh listed nothing in time: $offered"
  offersAll zsh "$offered"
  grep -qE '(^|[^a-z])example([^a-z.]|$)' <<<"$(listZsh 'quorba --sync ')" || fail "zsh completion does not offer the definition"
  ok "zsh completion offers the definitions and every option"
else
  echo "installedPackage: zsh completion not tried: zsh is not installed"
fi

# The window, started as the menu entry starts it, on an X server of its own.
command=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/quorba.desktop")
report="$HOME/.config/quorba/processing.quorba.log"
rm -f "$report"
export command root report work
bash "$(dirname "$0")/../tests/xvfb_run.sh" bash -c '
  (cd "$HOME" && PATH="$root/usr/bin:$PATH" exec $command >"$work/window.out" 2>&1) &
  window=$!
  trap "kill $window 2>/dev/null; wait $window 2>/dev/null" EXIT
  for ((i = 0; i < 200; i++)); do xdotool search --name "^Quorba - " >/dev/null 2>&1 && break; sleep 0.1; done
  xdotool search --name "^Quorba - " >/dev/null 2>&1 || { echo "the window did not open"; exit 1; }
  xdotool key --clearmodifiers alt+s
  for ((i = 0; i < 200; i++)); do [ -s "$report" ] && exit 0; sleep 0.1; done
  echo "Alt+S wrote no run report"; exit 1' >"$work/xvfb.out" 2>&1 ||
  fail "the installed window: $(cat "$work/xvfb.out" "$work/window.out")"
ok "the window opens from the menu entry's command \"$command\" and runs the example on Alt+S"

echo "installedPackage: $passed passed, 0 failed"
