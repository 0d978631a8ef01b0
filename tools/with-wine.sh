#!/bin/bash
# Runs a command (usually ctest) with a persistent wineserver for the given Wine prefix, so each
# Windows test process starts in about 0.1 s, and stops the server afterwards whatever happens.
# When DISPLAY is unset it starts a virtual X display for the window tests (tools/xvfb.sh, its
# log PREFIX.xvfb.log) and stops it afterwards too.
# Usage: tools/with-wine.sh PREFIX command [args...]
# The prefix is booted by /usr/lib/wine/wine64, or by the wine64 beside the loader that the file
# PREFIX.loader names (the win32 tree: tools/win32-runtime.sh), as tools/wine-run does
# (tools/wine-prefix.sh).
set -u
. "$(dirname "$0")/wine-prefix.sh"
. "$(dirname "$0")/xvfb.sh"
prefix=$(realpath -m "$1"); shift
wine_for_prefix "$prefix" || exit 1
trap stop_display EXIT
if [ -z "${DISPLAY:-}" ]; then
  start_display "$prefix.xvfb.log" || exit 1
  echo "with-wine.sh: DISPLAY was not set: the window tests use the virtual display $DISPLAY" >&2
fi
# A new prefix is booted by a server of its own first, which saves the registry when it exits:
# tools/wine-run takes a prefix without system.reg as unbooted and would boot it again.
if [ ! -f "$prefix/system.reg" ]; then
  boot_prefix
  "$WINESERVER" -w >/dev/null 2>&1
fi
# Output redirected: services Wine starts on demand must not hold the caller's pipes open.
start_server -p
trap '"$WINESERVER" -k >/dev/null 2>&1; "$WINESERVER" -w >/dev/null 2>&1; stop_display' EXIT
unrandomized "$WINE64" wineboot -i >/dev/null 2>&1 </dev/null
"$@"
