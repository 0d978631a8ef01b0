#!/bin/bash
# tools/test-watchdog.sh, the limit enforced from outside a test program: it ends a program whose
# every thread is stuck (the probe stops itself) and says which case ran and what it waited for;
# it ends the whole process tree, also a process that ignores SIGTERM; a command that ends in
# time keeps its exit status.
# Usage: test_watchdog.sh PROBE   (tests/support/watchdog_probe.cpp)
set -u
probe=$1
watchdog=$(cd "$(dirname "$0")/../../tools" && pwd)/test-watchdog.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/vemtra-watchdog.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; exit 1; }
. "$(dirname "$0")/wait.sh"
# Process $1 has ended and been reaped (a killed process is a zombie for a moment).
gone() { ! kill -0 "$1" 2>/dev/null; }

# The stuck program: its own watchdog (60 s) cannot fire; the outside one's 3 s does.
start=$SECONDS
bash "$watchdog" 3 "$probe" --gtest_filter=WatchdogProbe.StopsItsWholeProcess >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "exit status $status, expected 1"
[ $((SECONDS - start)) -lt 30 ] || fail "took $((SECONDS - start)) s to end a 3 s limit"
grep -qxF "[ TIMEOUT  ] WatchdogProbe.StopsItsWholeProcess still running after 3 s, waiting for a signal that never comes: its processes were ended from outside (the test driver's limit; the program's own did not end it)" "$work/err" ||
  fail "no message naming the case and what it waited for"
pid=$(sed -n 's/^pid //p' "$work/out")
[ -n "$pid" ] || fail "the probe did not start its case"
wait_for 10 gone "$pid" || fail "the probe (pid $pid) still exists"

# A process tree whose shell ignores SIGTERM: ended whole (SIGKILL after the grace), the
# background child too; no case ran, so the message says so.
bash "$watchdog" 2 bash -c 'trap "" TERM; sleep 300 & echo $! >"$0"; wait' "$work/child" >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "exit status $status for the tree, expected 1"
grep -qF "[ TIMEOUT  ] the test command (no case started) still running after 2 s" "$work/err" || fail "no message for the tree"
child=$(cat "$work/child")
wait_for 10 gone "$child" || fail "the tree's background child (pid $child) still exists"

# In time: the command's own status; a failure says how it ended, a success says nothing.
bash "$watchdog" 20 bash -c 'exit 3' >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 3 ] || fail "exit status $status, expected the command's 3"
grep -qx '\[ EXITED   \] status 3 after [0-9]* s: bash -c exit 3' "$work/err" && ! grep -q TIMEOUT "$work/err" ||
  fail "a failure in time is not told as its status alone"
bash "$watchdog" 20 true >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 0 ] || fail "exit status $status, expected the command's 0"
[ ! -s "$work/err" ] || fail "a message for a command that succeeded in time"
echo "ok: the outside limit ends a stuck program and its tree, naming the case and its wait"
