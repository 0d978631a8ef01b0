#!/bin/bash
# The test command: installs what is missing, builds the Linux and Windows targets and runs every
# test of both: Windows tests under Wine on a virtual X display, the 64-bit twin (win64) under
# wine64, the 32-bit release (win32) under the 32-bit Wine that tools/win32-runtime.sh sets up in
# build/win32-runtime (downloaded once, about 200 MB; emulated by qemu-i386). Without that runtime
# (no network to the package mirror) the win32 preset fails with a message saying so. Last, it makes
# a trial release and checks it as a user would (release: tests/release/check_release.sh).
# Exits non-zero when a build fails, a test fails or a suite ran no test.
# VEMTRA_PRESETS limits the run, e.g. VEMTRA_PRESETS="linux win64".
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$PWD

tools/install-deps.sh || { echo "test: installing the packages failed" >&2; exit 1; }

presets=${VEMTRA_PRESETS:-"linux linux-asan linux-tsan fuzz win64 win32 release"}
jobs=${VEMTRA_JOBS:-2}
failed=()
passed=()

. tools/xvfb.sh
trap stop_display EXIT

run_preset() {
  local p=$1 extra=()
  if [ "$p" = release ]; then
    echo "=== release: trial release and its checks"
    start_display "$root/build/xvfb.log" || return 1
    bash tests/release/check_release.sh
    return
  fi
  echo "=== $p: configure and build"
  case $p in
    win64|win32) extra=(-DVEMTRA_LINUX_BUILD_DIR="$root/build/linux") ;;
  esac
  cmake --preset "$p" "${extra[@]}" >"build/$p.configure.log" 2>&1 \
    || { tail -30 "build/$p.configure.log"; return 1; }
  cmake --build --preset "$p" -j "$jobs" || return 1
  echo "=== $p: test"
  case $p in
    win64|win32)
      if [ "$p" = win32 ] && ! tools/win32-runtime.sh >/dev/null; then
        echo "test: FAILED: the 32-bit Windows runtime could not be set up (message above), so the" >&2
        echo "test: 32-bit release's tests cannot run. Fix that and run the test command again." >&2
        return 1
      fi
      start_display "$root/build/xvfb.log" || return 1
      tools/with-wine.sh "build/$p/wineprefix" ctest --preset "$p" -j "$jobs" ;;
    *)
      ctest --preset "$p" -j "$jobs" ;;
  esac
}

# The serial and end-to-end tests (label "sim": they open ports) of the Linux tree again as an
# ordinary account: root passes the permission checks and the port's exclusive flag that stop
# everyone else. The account is created when missing and given the search permission it needs
# on the folders above this clone; it writes only ctest's log folder in the tree.
test_user=${VEMTRA_TEST_USER:-vemtra-test}
run_unprivileged() {
  local dir=build/linux d
  echo "=== linux: serial tests as the ordinary user $test_user"
  getent passwd "$test_user" >/dev/null ||
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$test_user" || return 1
  d=$root
  while [ "$d" != / ]; do
    runuser -u "$test_user" -- test -x "$d" || setfacl -m "u:$test_user:x" "$d" || return 1
    d=$(dirname "$d")
  done
  runuser -u "$test_user" -- test -r "$root/$dir/CTestTestfile.cmake" ||
    { echo "test: $test_user cannot read $root/$dir" >&2; return 1; }
  mkdir -p "$dir/Testing/Temporary" && chown -R "$test_user:" "$dir/Testing" || return 1
  runuser -u "$test_user" -- env HOME=/tmp ctest --test-dir "$dir" -L sim -j "$jobs" \
    --output-on-failure --no-tests=error
}

# The shell scripts of tools/, tests/ and packaging/, with the settings of .shellcheckrc.
echo "=== shellcheck"
if shellcheck tools/*.sh tools/wine-run tests/*/*.sh packaging/man/*.sh packaging/bash-completion/*
then passed+=(shellcheck); else failed+=(shellcheck); fi

mkdir -p build
for p in $presets; do
  if run_preset "$p"; then passed+=("$p"); else failed+=("$p"); fi
  # Not root already: the run above was the ordinary user's.
  if [ "$p" = linux ] && [ "$(id -u)" -eq 0 ] && [[ " ${passed[*]} " == *" linux "* ]]; then
    if run_unprivileged; then passed+=(linux-user); else failed+=(linux-user); fi
  fi
done

echo
echo "=== summary: passed: ${passed[*]:-none}; failed: ${failed[*]:-none}"
[ ${#failed[@]} -eq 0 ]
