#!/bin/bash
# The test command: installs what is missing, builds the Linux and Windows targets and runs every
# test of both: Windows tests under Wine on a virtual X display, the 64-bit twin (win64) under
# wine64, the 32-bit release (win32) under the 32-bit Wine that tools/win32-runtime.sh sets up in
# build/win32-runtime (downloaded once, about 200 MB; emulated by qemu-i386). Without that runtime
# (no network to the package mirror) the win32 preset fails with a message saying so. Last, it checks
# a trial release as a user would (release: tests/release/check_release.sh).
# The trees build one after the other in the background, each while the tree before it runs its
# tests, and the trial release is made after them, while the Windows trees run theirs (build logs:
# build/<preset>.build.log, test output also in build/<preset>.test.log); at the end it prints
# each tree's build and test time and its number of cases.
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
report=()   # a line per tree: build and test time, cases

. tools/xvfb.sh
marks=build/.test-run   # what the background steps leave: "<preset>.built" holds status and seconds
builder_pid=""
runtime_pid=""
cleanup() {
  stop_display
  local pid
  for pid in $builder_pid $runtime_pid ${user_pid:-}; do kill -- "-$pid" 2>/dev/null; done
}
trap cleanup EXIT

mmss() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# Configures and builds one tree; for release, makes the trial release that its checks take
# (tests/release/check_release.sh --make-only: the release command's own fresh builds).
build_preset() {
  local p=$1 extra=()
  if [ "$p" = release ]; then
    bash tests/release/check_release.sh --make-only "$root/build/release-check"
    return
  fi
  case $p in
    win64|win32) extra=(-DVEMTRA_LINUX_BUILD_DIR="$root/build/linux") ;;
  esac
  cmake --preset "$p" "${extra[@]}" >"build/$p.configure.log" 2>&1 \
    || { tail -30 "build/$p.configure.log"; return 1; }
  cmake --build --preset "$p" -j "$jobs"
}

# The builds run one after the other in the background, in the order of the run, so that a
# tree builds while the tree before it runs its tests (mostly waiting on the simulator's wire
# and on Wine), at a lower priority than the tests, whose waits have limits. The Windows trees
# need the linux tree's simulator: it is built first.
builder() {
  local p start status
  renice -n 10 -p "$BASHPID" >/dev/null
  for p in $presets; do
    start=$SECONDS
    status=0
    build_preset "$p" >"build/$p.build.log" 2>&1 || status=$?
    echo "$status $((SECONDS - start))" >"$marks/$p.built.tmp" && mv "$marks/$p.built.tmp" "$marks/$p.built"
  done
}

# Waits for the background build of tree $1; sets built_s. False when it failed.
wait_built() {
  local status
  while [ ! -e "$marks/$1.built" ]; do
    kill -0 "$builder_pid" 2>/dev/null || [ -e "$marks/$1.built" ] || { echo "test: the builder ended early" >&2; return 1; }
    sleep 1
  done
  read -r status built_s <"$marks/$1.built"
  if [ "$status" -ne 0 ]; then
    echo "=== $1: the build FAILED (last lines of build/$1.build.log):"
    tail -40 "build/$1.build.log"
    return 1
  fi
  echo "=== $1: built in $(mmss "$built_s") (build/$1.build.log)"
}

# Runs the command (a ctest), its output also in build/$p.test.log; sets cases (how many ran).
ctest_logged() {
  local status
  "$@" 2>&1 | tee "build/$p.test.log"
  status=${PIPESTATUS[0]}
  cases=$(sed -n 's/.*tests* failed out of \([0-9]*\)$/\1/p' "build/$p.test.log" | tail -1)
  return "$status"
}

run_preset() {
  local p=$1 start status=0
  built_s=0 cases=""
  wait_built "$p" || return 1
  if [ "$p" = release ]; then
    echo "=== release: the trial release's checks"
    start=$SECONDS
    start_display "$root/build/xvfb.log" || return 1
    bash tests/release/check_release.sh --made "$root/build/release-check" || status=$?
    report+=("$(printf '%-12s build %6s  checks %5s' release "$(mmss "$built_s")" "$(mmss $((SECONDS - start)))")")
    return $status
  fi
  echo "=== $p: test"
  start=$SECONDS
  case $p in
    win64|win32)
      if [ "$p" = win32 ] && ! wait "$runtime_pid"; then
        cat build/win32-runtime.log >&2
        echo "test: FAILED: the 32-bit Windows runtime could not be set up (message above), so the" >&2
        echo "test: 32-bit release's tests cannot run. Fix that and run the test command again." >&2
        return 1
      fi
      start_display "$root/build/xvfb.log" || return 1
      ctest_logged tools/with-wine.sh "build/$p/wineprefix" ctest --preset "$p" -j "$jobs" || status=$? ;;
    *)
      ctest_logged ctest --preset "$p" -j "$jobs" || status=$? ;;
  esac
  report+=("$(printf '%-12s build %6s  tests %6s  %s cases' "$p" "$(mmss "$built_s")" \
              "$(mmss $((SECONDS - start)))" "${cases:-?}")")
  return $status
}

# The serial and end-to-end tests (label "sim": they open ports) of the Linux tree again as an
# ordinary account: root passes the permission checks and the port's exclusive flag that stop
# everyone else. The account is created when missing and given the search permission it needs
# on the folders above this clone; it writes only ctest's log folder in the tree.
test_user=${VEMTRA_TEST_USER:-vemtra-test}
run_unprivileged() {
  local dir=build/linux d p=linux-user start=$SECONDS status=0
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
  # The adapter variants (adapter16.*, adapter32.*) wait on the simulated adapters' timers and
  # open ports exactly as the cases they repeat: run once, above, as root.
  ctest_logged runuser -u "$test_user" -- env HOME=/tmp ctest --test-dir "$dir" -L sim \
    -E '^adapter[0-9]+[.]' -j "$jobs" --output-on-failure --no-tests=error || status=$?
  printf '%-12s %12s  tests %6s  %s cases\n' "$p" "" "$(mmss $((SECONDS - start)))" "${cases:-?}" \
    >"$marks/linux-user.report"
  return $status
}

# The ordinary user's run goes on in the background, beside the next tree's tests (it waits
# mostly on the simulator's wire); its output is shown when it has ended (finish_unprivileged).
user_pid=""
start_unprivileged() {
  echo "=== linux: serial tests as the ordinary user $test_user, beside the next tree's" \
       "(output: build/linux-user.out)"
  set -m
  run_unprivileged >build/linux-user.out 2>&1 </dev/null & user_pid=$!
  set +m
}
finish_unprivileged() {
  local status=0
  wait "$user_pid" || status=$?
  user_pid=""
  if [ $status -eq 0 ]; then
    echo "=== linux: the ordinary user's serial tests passed"
    grep -E "tests passed|Total Test time" build/linux-user.out
    passed+=(linux-user)
  else
    echo "=== linux: the ordinary user's serial tests FAILED (build/linux-user.out):"
    cat build/linux-user.out
    failed+=(linux-user)
  fi
  [ -s "$marks/linux-user.report" ] && report+=("$(cat "$marks/linux-user.report")")
}

# The shell scripts of tools/, tests/ and packaging/, with the settings of .shellcheckrc.
echo "=== shellcheck"
if shellcheck tools/*.sh tools/wine-run tests/*/*.sh packaging/man/*.sh packaging/bash-completion/*
then passed+=(shellcheck); else failed+=(shellcheck); fi

mkdir -p build
rm -rf "$marks" && mkdir -p "$marks"
run_start=$SECONDS
# set -m: each background step in a process group of its own, which an early end stops whole.
set -m
builder </dev/null & builder_pid=$!
# The 32-bit runtime (downloaded once, about 200 MB) is set up meanwhile too.
if [[ " $presets " == *" win32 "* ]]; then
  tools/win32-runtime.sh >build/win32-runtime.log 2>&1 </dev/null & runtime_pid=$!
fi
set +m
for p in $presets; do
  if run_preset "$p"; then passed+=("$p"); else failed+=("$p"); fi
  [ -n "$user_pid" ] && finish_unprivileged
  # Not root already: the run above was the ordinary user's.
  if [ "$p" = linux ] && [ "$(id -u)" -eq 0 ] && [[ " ${passed[*]} " == *" linux "* ]]; then
    start_unprivileged
  fi
done
[ -n "$user_pid" ] && finish_unprivileged

echo
echo "=== times (each tree built in the background while the one before it ran its tests;" \
     "$(mmss $((SECONDS - run_start))) in all):"
printf '  %s\n' "${report[@]}"
echo "=== summary: passed: ${passed[*]:-none}; failed: ${failed[*]:-none}"
[ ${#failed[@]} -eq 0 ]
