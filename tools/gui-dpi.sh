#!/bin/bash
# Runs a command with the Wine prefix PREFIX scaled to DPI dots per inch (the user's LogPixels
# value, which Wine 8 reads when a program starts) and puts the previous value back afterwards.
# The command gets VEMTRA_EXPECT_DPI=DPI. Usage: tools/gui-dpi.sh PREFIX DPI command [args...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(realpath -m "$1"); dpi=$2; shift 2
key='HKCU\Control Panel\Desktop'
reg() { "$here/wine-run" "$prefix" reg "$@" </dev/null 2>/dev/null; }
old=$(reg query "$key" /v LogPixels | tr -d '\r' | awk '$1 == "LogPixels" { print $3 }')
restore() {
  if [ -n "$old" ]; then reg add "$key" /v LogPixels /t REG_DWORD /d "$((old))" /f >/dev/null
  else reg delete "$key" /v LogPixels /f >/dev/null; fi
}
trap restore EXIT
reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null || { echo "gui-dpi.sh: cannot set LogPixels" >&2; exit 2; }
VEMTRA_EXPECT_DPI=$dpi "$@"
