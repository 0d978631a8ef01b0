#!/bin/bash
# Makes the given Windows programs open in a Wine virtual desktop of 1024x768 in the prefix
# PREFIX, so that their windows get title bars and borders drawn by Wine (screenshots, tests).
# Usage: tools/gui-desktop.sh PREFIX program.exe...
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(realpath -m "$1"); shift
run() { "$here/wine-run" "$prefix" reg "$@" >/dev/null 2>&1 </dev/null || { echo "reg $* failed" >&2; exit 1; }; }
run add 'HKCU\Software\Wine\Explorer\Desktops' /v vemtra /d 1024x768 /f
for exe in "$@"; do
  run add "HKCU\\Software\\Wine\\AppDefaults\\$exe\\Explorer" /v Desktop /d vemtra /f
done
echo "virtual desktop set for: $*"
