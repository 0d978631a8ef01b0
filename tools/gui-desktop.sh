#!/bin/bash
# Makes the given Windows programs open in a Wine virtual desktop of 1024x768 in the prefix
# PREFIX, so that their windows get title bars and borders drawn by Wine (screenshots, tests).
# Usage: tools/gui-desktop.sh PREFIX program.exe...
# It is the window tests' first step (their fixture): without an X display it fails at once, with
# what to do, and ctest runs none of them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(realpath -m "$1"); shift
no_display() {
  echo "gui-desktop.sh: the window tests need an X display, and $1. Run the tests through" >&2
  echo "  tools/with-wine.sh PREFIX ctest ..., which starts a virtual one when DISPLAY is unset," >&2
  echo "  or start one yourself (Xvfb :99 & export DISPLAY=:99)." >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] || no_display "DISPLAY is not set"
# A local display (":N" or ":N.S") has its socket; others are taken as they are.
if [[ $DISPLAY =~ ^:([0-9]+)(\.[0-9]+)?$ ]] && [ ! -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ]; then
  no_display "DISPLAY=$DISPLAY names a display that is not running (no /tmp/.X11-unix/X${BASH_REMATCH[1]})"
fi
run() { "$here/wine-run" "$prefix" reg "$@" >/dev/null 2>&1 </dev/null || { echo "reg $* failed" >&2; exit 1; }; }
run add 'HKCU\Software\Wine\Explorer\Desktops' /v vemtra /d 1024x768 /f
for exe in "$@"; do
  run add "HKCU\\Software\\Wine\\AppDefaults\\$exe\\Explorer" /v Desktop /d vemtra /f
done
echo "virtual desktop set for: $*"
