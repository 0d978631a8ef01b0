#!/bin/bash
# The test command: installs what is missing, builds the Linux and Windows targets and runs every
# test of both (Windows tests under wine64, GUI tests on a virtual X display).
# Exits non-zero when a build fails, a test fails or a suite ran no test.
# VEMTRA_PRESETS limits the run, e.g. VEMTRA_PRESETS="linux win64".
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tools/install-deps.sh || { echo "test: installing the packages failed" >&2; exit 1; }

presets=${VEMTRA_PRESETS:-"linux linux-asan linux-tsan fuzz win64 win32"}
jobs=${VEMTRA_JOBS:-2}
failed=()
passed=()

xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

start_display() {
  [ -n "$xvfb_pid" ] && return 0
  local n
  for n in $(seq 91 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$root/build/xvfb.log" 2>&1 </dev/null &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
  echo "test: Xvfb did not start" >&2
  return 1
}

run_preset() {
  local p=$1 extra=()
  echo "=== $p: configure and build"
  case $p in
    win64|win32) extra=(-DVEMTRA_LINUX_BUILD_DIR="$root/build/linux") ;;
  esac
  cmake --preset "$p" "${extra[@]}" >"build/$p.configure.log" 2>&1 \
    || { tail -30 "build/$p.configure.log"; return 1; }
  cmake --build --preset "$p" -j "$jobs" || return 1
  echo "=== $p: test"
  case $p in
    win64)
      start_display || return 1
      tools/with-wine.sh "build/$p/wineprefix" ctest --preset "$p" -j "$jobs" ;;
    *)
      ctest --preset "$p" -j "$jobs" ;;
  esac
}

mkdir -p build
for p in $presets; do
  if run_preset "$p"; then passed+=("$p"); else failed+=("$p"); fi
done

echo
echo "=== summary: passed: ${passed[*]:-none}; failed: ${failed[*]:-none}"
[ ${#failed[@]} -eq 0 ]
