#!/bin/bash
# The desktop demo: installs what is missing, builds the Windows program and the Linux simulator,
# starts the simulated logger mapped as a COM port of a Wine prefix, and opens VemtraUpdate.exe
# under Wine on your display with that port in its port box; closing the program ends the demo.
# With no DISPLAY (or with --headless) it runs one update by keyboard on a virtual display
# instead (xdotool) and prints the paths of the screenshots it took.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
headless=0
[ "${1:-}" = "--headless" ] && headless=1
[ -n "${DISPLAY:-}" ] || headless=1
jobs=${VEMTRA_JOBS:-2}

tools/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs" --target vemtra-logger-sim vemtra-update
cmake --preset win64 -DVEMTRA_LINUX_BUILD_DIR="$root/build/linux" >/dev/null
cmake --build --preset win64 -j "$jobs" --target VemtraUpdate vemtra-winspy

prefix=$root/build/win64/wineprefix
exe=$root/build/win64/bin/VemtraUpdate.exe
. tools/xvfb.sh
trap stop_display EXIT

if [ $headless = 0 ]; then
  echo "Opening VemtraUpdate.exe on $DISPLAY beside a simulated logger; close it to end the demo."
  # The port list shows virtual COM ports of the registry's serialcomm key: the simulator's is
  # entered there (HKLM\HARDWARE is rebuilt when Wine's server starts, so nothing lasts).
  # shellcheck disable=SC2016
  tools/with-wine.sh "$prefix" tools/with-sim.sh --prefix "$prefix" --sim-args "" -- \
    bash -c 'tools/wine-run "$0" reg add "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM" /v "\\Device\\VCP0" \
               /d "$VEMTRA_SIM_PORT" /f >/dev/null 2>&1 </dev/null
             echo "The simulated logger is $VEMTRA_SIM_PORT."
             tools/wine-run "$0" "$1"' "$prefix" "$exe"
  exit $?
fi

start_display "$root/build/demo-xvfb.log"
shots=$root/build/demo-desktop
rm -rf "$shots"
mkdir -p "$shots"
echo "No display: one update by keyboard on the virtual display $DISPLAY."
status=0
tools/with-wine.sh "$prefix" bash -c '
  tools/gui-desktop.sh "$0" VemtraUpdate.exe vemtra-winspy.exe >/dev/null &&
  tools/with-sim.sh --prefix "$0" -- python3 tests/gui/desktop_test.py update-by-keyboard \
    --exe "$1" --spy build/win64/bin/vemtra-winspy.exe --shots "$2" --code 0 \
    --update build/linux/bin/vemtra-update --sim build/linux/bin/vemtra-logger-sim -- tools/wine-run "$0"' \
  "$prefix" "$exe" "$shots" || status=$?
echo "Screenshots:"
ls -1 "$shots"/*.png
exit $status
