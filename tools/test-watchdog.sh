#!/bin/bash
# Runs a test program with a time limit enforced from outside its processes, for the case that
# the program's own watchdog thread (tests/support/uTestWatchdog.h) cannot end it: a process
# whose every thread is stuck, an emulator or Wine that hangs. Past the limit it says which case
# ran and what it was waiting for (as the program last wrote them, two lines, to the file
# VEMTRA_WATCH_FILE names), ends the command's processes (TERM, then KILL after 5 s) and exits 1;
# it also tells what each Wine server was doing 2 s before the limit (a stuck server stalls every
# program of its prefix).
# Usage: tools/test-watchdog.sh SECONDS command [args...]
# VEMTRA_WATCH_TOTAL, when set, replaces SECONDS (a test that runs several cases in one program).
# Otherwise the exit status is the command's.
set -u
limit=${VEMTRA_WATCH_TOTAL:-$1}; shift
[[ $limit =~ ^[0-9]+$ ]] || { echo "test-watchdog.sh: not a number of seconds: $limit" >&2; exit 2; }
VEMTRA_WATCH_FILE=$(mktemp "${TMPDIR:-/tmp}/vemtra-watch.XXXXXX") || exit 2
export VEMTRA_WATCH_FILE
# What each Wine server does now: one stuck in a system call holds up every program of its
# prefix (ended programs of the prefix cannot even report their own limit).
wine_servers_state() {
  local pid state wchan call
  for pid in $(pgrep -x 'wineserver(64)?' 2>/dev/null); do
    state=$(sed -n 's/^State:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null)
    wchan=$(cat "/proc/$pid/wchan" 2>/dev/null)
    read -r call _ <"/proc/$pid/syscall" 2>/dev/null
    echo "[ TIMEOUT  ] Wine server $pid of $(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null |
      sed -n 's/^WINEPREFIX=//p'): state ${state:-?}, in ${wchan:-?} (system call ${call:-?})"
  done
}
start=$SECONDS
# The servers' state just before the limit, when the programs they serve still run.
servers=$VEMTRA_WATCH_FILE.servers
trap 'rm -f "$VEMTRA_WATCH_FILE" "$servers"; [ -n "${snap_pid:-}" ] && kill "$snap_pid" 2>/dev/null' EXIT
(
  trap - EXIT
  trap '[ -n "${nap:-}" ] && kill "$nap" 2>/dev/null; exit 0' TERM
  sleep $((limit > 2 ? limit - 2 : 0)) & nap=$!
  wait "$nap" && wine_servers_state >"$servers"
) </dev/null >/dev/null 2>&1 &
snap_pid=$!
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
  cat "$servers" >&2 2>/dev/null
  exit 1
fi
# A failure says how the command ended: a program that ends at once without a word (Wine's quiet
# debug settings hide its loader's errors) is otherwise a bare "Failed".
[ $status -ne 0 ] && echo "[ EXITED   ] status $status after $((SECONDS - start)) s: $*" >&2
exit $status
