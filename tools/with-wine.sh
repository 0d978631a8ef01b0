#!/bin/bash
# Runs a command (usually ctest) with a persistent wineserver for the given Wine prefix, so each
# Windows test process starts in about 0.1 s, and stops the server afterwards whatever happens.
# Usage: tools/with-wine.sh PREFIX command [args...]
# The prefix is booted by /usr/lib/wine/wine64, or by the wine64 beside the loader that the file
# PREFIX.loader names (the win32 tree: tools/win32-runtime.sh), as tools/wine-run does
# (tools/wine-prefix.sh).
set -u
. "$(dirname "$0")/wine-prefix.sh"
prefix=$(realpath -m "$1"); shift
wine_for_prefix "$prefix" || exit 1
WINESERVER=${VEMTRA_WINESERVER:-/usr/lib/wine/wineserver}
# A new prefix is booted by a server of its own first, which saves the registry when it exits:
# tools/wine-run takes a prefix without system.reg as unbooted and would boot it again.
if [ ! -f "$prefix/system.reg" ]; then
  boot_prefix
  "$WINESERVER" -w >/dev/null 2>&1
fi
# Output redirected: services Wine starts on demand must not hold the caller's pipes open.
"$WINESERVER" -p >/dev/null 2>&1 </dev/null
trap '"$WINESERVER" -k >/dev/null 2>&1; "$WINESERVER" -w >/dev/null 2>&1' EXIT
"$WINE64" wineboot -i >/dev/null 2>&1 </dev/null
"$@"
