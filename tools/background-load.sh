#!/bin/bash
# Runs a command beside the load of a busy bench PC, so that the test command can be tried the way
# a shared machine runs it: a busy loop on every core, a second Wine program starting again and
# again in a Wine prefix of its own (its own server), and pseudo-terminals opened and closed a few
# times a second. Everything started here is stopped when the command ends.
# Usage: tools/background-load.sh [--cpus N] [--nice N] [--no-wine] [--no-ptys] -- command [args...]
#   --cpus N    busy loops (default: one per core, nproc)
#   --nice N    the busy loops' niceness (default 0). The test command builds its trees at niceness
#               10 beside its tests: busy loops at 0 leave those builds a tenth of the CPU, and a
#               run then takes hours; at 10 they share the CPU with the builds.
#   --no-wine   leave out the second Wine program
#   --no-ptys   leave out the pseudo-terminals
# Its own prefix is build/load-wineprefix (made on first use, 10-40 s). The exit status is the
# command's.
# Example: tools/background-load.sh -- bash .ci/run
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
cpus=$(nproc)
nice=0
wine=1
ptys=1
while [ $# -gt 0 ]; do
  case $1 in
    --cpus) cpus=$2; shift 2 ;;
    --nice) nice=$2; shift 2 ;;
    --no-wine) wine=0; shift ;;
    --no-ptys) ptys=0; shift ;;
    --) shift; break ;;
    *) echo "background-load.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "background-load.sh: no command given" >&2; exit 2; }
case $cpus in ''|*[!0-9]*) echo "background-load.sh: --cpus takes a number" >&2; exit 2 ;; esac
case $nice in ''|*[!0-9]*) echo "background-load.sh: --nice takes a number from 0 to 19" >&2; exit 2 ;; esac

pids=()
stop_load() {
  local p
  for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  [ $wine = 1 ] && WINEPREFIX=$prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1
  pids=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

set -m   # each load in a process group of its own, stopped whole
for _ in $(seq "$cpus"); do
  nice -n "$nice" bash -c 'while :; do :; done' </dev/null >/dev/null 2>&1 &
  pids+=($!)
done
if [ $wine = 1 ]; then
  prefix=$root/build/load-wineprefix
  mkdir -p "$root/build"
  # A program of its own prefix, started once a second: its server, its loader, its DLLs.
  bash -c 'while :; do "$0/wine-run" "$1" cmd /c ver >/dev/null 2>&1 </dev/null; sleep 1; done' \
    "$here" "$prefix" </dev/null >/dev/null 2>&1 &
  pids+=($!)
fi
if [ $ptys = 1 ]; then
  python3 -c '
import os, time
while True:
    fds = [os.openpty() for _ in range(4)]
    for m, s in fds:
        os.write(m, b"x")
        os.close(s)
        os.close(m)
    time.sleep(0.2)
' </dev/null >/dev/null 2>&1 &
  pids+=($!)
fi
set +m
what="$cpus busy loops (niceness $nice)"
[ $wine = 1 ] && what+=", a Wine program in $prefix"
[ $ptys = 1 ] && what+=", pseudo-terminals"
echo "background-load.sh: $what; running: $*" >&2
"$@"
status=$?
stop_load
exit $status
