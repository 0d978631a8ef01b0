# shellcheck shell=sh
# Sourced by tools/wine-run and tools/with-wine.sh: which Wine runs a prefix's programs, and the
# prefix's first boot.
#
# wine_for_prefix PREFIX: exports WINEPREFIX (PREFIX) and WINEDEBUG=-all, and sets WINE, the
#   loader of the prefix's programs: VEMTRA_WINE, else the one the file PREFIX.loader names (the
#   win32 tree's 32-bit loader, tools/win32-runtime.sh), else /usr/lib/wine/wine64; WINE64,
#   the 64-bit loader beside it, which boots the prefix (the 32-bit one cannot: its programs
#   would then fail to load kernel32.dll); and WINESERVER (VEMTRA_WINESERVER, else the system's).
#   Returns 1, with a message, when a loader is missing.
#
# Every loader runs without address-space randomization (setarch -R; the programs Wine starts from
# it inherit that). Debian's wine64 has no preloader: it is linked at 0x7d000000 and the kernel
# starts its heap anywhere in the 1 GB above it, so about one start in several thousand finds its
# heap on the page Wine needs at 0x7ffe0000 (the shared user data) and exits at once with status
# 1, its error line hidden by WINEDEBUG=-all. Unrandomized, the heap starts at 0x7d005000.
wine_for_prefix() {
  export WINEPREFIX="$1" WINEDEBUG=-all
  WINESERVER=${VEMTRA_WINESERVER:-/usr/lib/wine/wineserver}
  WINE=${VEMTRA_WINE:-$(cat "$1.loader" 2>/dev/null || echo /usr/lib/wine/wine64)}
  WINE64=$(dirname "$WINE")/wine64
  for loader in "$WINE" "$WINE64"; do
    if [ ! -x "$loader" ]; then
      echo "no Wine loader at $loader (the 32-bit one is made by tools/win32-runtime.sh)" >&2
      return 1
    fi
  done
}

# unrandomized command [args...]: runs the command as every Wine loader is run (above).
unrandomized() { setarch "$(uname -m)" -R "$@"; }

# boot_prefix: boots WINEPREFIX unless it was booted (it has system.reg), under a lock so that
# parallel callers boot it once (10-40 s).
boot_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$WINEPREFIX"
  unrandomized flock -o "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || "$0" wineboot -i' "$WINE64" \
    >/dev/null 2>&1 </dev/null
}

# start_server [wineserver options]: starts the prefix's server unless one runs (the new one then
# ends at once), its output to /dev/null. Not left to the first program: a server that a test's
# program starts inherits that program's stderr, takes the first COM port's pseudo-terminal
# opened through it as its controlling terminal, and when that terminal hangs up (a simulator
# stopped or gone) gets SIGHUP, on which Debian's wineserver writes a dump of all its objects
# ("Async thread=...", "Fd unix_fd=...") to that stderr, in the middle of the test's output.
start_server() {
  "$WINESERVER" "$@" >/dev/null 2>&1 </dev/null
  return 0
}
