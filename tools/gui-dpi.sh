#!/bin/bash
# Runs a command with the Wine prefix PREFIX scaled to DPI dots per inch (the user's LogPixels
# value, which Wine 8 reads when a program starts) and puts the previous value back afterwards.
# The command gets VEMTRA_EXPECT_DPI=DPI. Usage: tools/gui-dpi.sh PREFIX DPI command [args...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(realpath -m "$1"); dpi=$2; shift 2
key='HKCU\Control Panel\Desktop'
# Each reg.exe run has 30 s (a hung Wine fails the test here, saying so, not at ctest's limit).
reg() {
  local status=0
  timeout -k 5 30 "$here/wine-run" "$prefix" reg "$@" </dev/null 2>/dev/null || status=$?
  [ $status -ne 124 ] && [ $status -ne 137 ] || echo "gui-dpi.sh: reg $1 did not end within 30 s" >&2
  return $status
}
old=$(reg query "$key" /v LogPixels | tr -d '\r' | awk '$1 == "LogPixels" { print $3 }')
restore() {
  if [ -n "$old" ]; then reg add "$key" /v LogPixels /t REG_DWORD /d "$((old))" /f >/dev/null
  else reg delete "$key" /v LogPixels /f >/dev/null; fi
}
trap restore EXIT
reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null || { echo "gui-dpi.sh: cannot set LogPixels" >&2; exit 2; }
VEMTRA_EXPECT_DPI=$dpi "$@"
