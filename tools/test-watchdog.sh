#!/bin/bash
# Runs a test program with a time limit enforced from outside its processes, for the case that
# the program's own watchdog thread (tests/support/uTestWatchdog.h) cannot end it: a process
# whose every thread is stuck, an emulator or Wine that hangs. Past the limit it says which case
# ran and what it was waiting for (as the program last wrote them, two lines, to the file
# VEMTRA_WATCH_FILE names), ends the command's processes (TERM, then KILL after 5 s) and exits 1.
# Usage: tools/test-watchdog.sh SECONDS command [args...]
# VEMTRA_WATCH_TOTAL, when set, replaces SECONDS (a test that runs several cases in one program).
# Otherwise the exit status is the command's.
set -u
limit=${VEMTRA_WATCH_TOTAL:-$1}; shift
[[ $limit =~ ^[0-9]+$ ]] || { echo "test-watchdog.sh: not a number of seconds: $limit" >&2; exit 2; }
VEMTRA_WATCH_FILE=$(mktemp "${TMPDIR:-/tmp}/vemtra-watch.XXXXXX") || exit 2
export VEMTRA_WATCH_FILE
trap 'rm -f "$VEMTRA_WATCH_FILE"' EXIT
start=$SECONDS
# timeout runs the command in a process group of its own and signals the whole group.
timeout -k 5 "$limit" "$@"
status=$?
if { [ $status -eq 124 ] || [ $status -eq 137 ]; } && [ $((SECONDS - start)) -ge "$limit" ]; then
  { read -r running; read -r waiting; } <"$VEMTRA_WATCH_FILE"
  if [ -z "${running:-}" ]; then
    running="the test command (no case started)"
    for a in "$@"; do [[ $a == --gtest_filter=* ]] && running="${a#--gtest_filter=} (not started yet)"; done
  fi
  echo "[ TIMEOUT  ] $running still running after $limit s, waiting for ${waiting:-nothing it named}:" \
       "its processes were ended from outside (the test driver's limit; the program's own did not end it)" >&2
  exit 1
fi
exit $status
