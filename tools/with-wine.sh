#!/bin/bash
# Runs a command (usually ctest) with a persistent wineserver for the given Wine prefix, so each
# Windows test process starts in about 0.1 s, and stops the server afterwards whatever happens.
# Usage: tools/with-wine.sh PREFIX command [args...]
# The prefix is booted by /usr/lib/wine/wine64, or by the wine64 beside the loader that the file
# PREFIX.loader names (the win32 tree: tools/win32-runtime.sh), as tools/wine-run does.
set -u
prefix=$(realpath -m "$1"); shift
export WINEPREFIX=$prefix WINEDEBUG=-all
WINE=/usr/lib/wine/wine64
if [ -f "$prefix.loader" ]; then
  WINE=$(dirname "$(cat "$prefix.loader")")/wine64
  [ -x "$WINE" ] || { echo "with-wine.sh: no $WINE: run tools/win32-runtime.sh first" >&2; exit 1; }
fi
WINESERVER=${VEMTRA_WINESERVER:-/usr/lib/wine/wineserver}
mkdir -p "$prefix"
# A new prefix is booted by a server of its own first, which saves the registry when it exits:
# tools/wine-run takes a prefix without system.reg as unbooted and would boot it again.
if [ ! -f "$prefix/system.reg" ]; then
  "$WINE" wineboot -i >/dev/null 2>&1 </dev/null
  "$WINESERVER" -w >/dev/null 2>&1
fi
# Output redirected: services Wine starts on demand must not hold the caller's pipes open.
"$WINESERVER" -p >/dev/null 2>&1 </dev/null
trap '"$WINESERVER" -k >/dev/null 2>&1; "$WINESERVER" -w >/dev/null 2>&1' EXIT
"$WINE" wineboot -i >/dev/null 2>&1 </dev/null
"$@"
