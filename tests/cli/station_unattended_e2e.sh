#!/bin/bash
# Station mode as scripts and long runs meet it (Linux): one station, one slot (station_slots.sh),
# one scenario per run.
#   ignored-signals  started with SIGHUP and SIGINT ignored (nohup, a script's background job), a
#                    station keeps them ignored: the unit running when they come passes and the
#                    station goes on; SIGTERM stops it. A station started without them ignored
#                    stops on SIGHUP (the signals do reach it).
#   no-inotify, no-inotify-watch
#                    inotify_init1 (or every inotify_add_watch) fails, through the FAIL_INOTIFY
#                    preload: the station says so once, with the system's reason, and still sees
#                    a logger plugged in, unplugged and plugged in again.
# Checks the display's lines, the counters, the exit status and each simulator's flash.
# Usage: station_unattended_e2e.sh UPDATE_EXE SIM_EXE FAIL_INOTIFY_SO SCENARIO
set -u
update=$1 sim=$2 fail_inotify=$3 scenario=$4 prefix=
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
. "$(dirname "$0")/../support/wait.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/vemtra-station-unattended.XXXXXX")
. "$(dirname "$0")/station_slots.sh"
port=$(slot_port 1)

# start [env args...]: the station on the slot, under env with those arguments, once armed.
start() {
  rm -f "$work/out" "$work/err"  # a file left by the last station would show it armed
  env "$@" "$update" --station --port "$port" --log "$log" </dev/null >"$work/out" 2>"$work/err" &
  station=$!
  wait_for 60 grep -qs '^Ctrl+C stops' "$work/out" || fail "the station was not armed"
}
# stop SIGNAL STATUS: the station ends on the signal with that exit status.
stop() {
  kill -"$1" "$station"
  station_ended "on SIG$1"
  [ "$status" -eq "$2" ] || fail "SIG$1: exit status $status, expected $2"
}
has_vector_table() { grep -q '^:4003DF00' "$work/$1.hex"; }

case $scenario in
ignored-signals)
  start --ignore-signal=HUP,INT
  plug 1 first
  expect_err "^$port  updating"
  kill -HUP "$station" && kill -INT "$station" || fail "no station to signal"
  expect_err "^$port  PASS$"
  expect_err '^Pass 1  Fail 0  Total 1$'
  kill -0 "$station" 2>/dev/null || fail "the station ended after SIGHUP and SIGINT"
  unplug first
  plug 1 second  # still armed: the next logger is served
  expect_err '^Pass 2  Fail 0  Total 2$'
  stop TERM 0
  grep -qxF 'Station stopped. Pass 2  Fail 0  Total 2' "$work/out" || fail "no counters at the end"
  [ "$(count_err 'Cancelling')" = 0 ] || fail "SIGHUP or SIGINT cancelled"
  [ "$(count_err 'not watched')" = 0 ] || fail "the watch failed without a cause"
  for name in first second; do has_vector_table "$name" || fail "$name: no vector table"; done
  # The same SIGHUP, not ignored at start, stops it.
  start --default-signal=HUP,INT
  stop HUP 0
  grep -qxF 'Station stopped. Pass 0  Fail 0  Total 0' "$work/out" || fail "SIGHUP: no counters"
  ;;
no-inotify | no-inotify-watch)
  if [ "$scenario" = no-inotify ]; then
    mode=init line='inotify_init1: Too many open files \(limit: fs\.inotify\.max_user_instances'
  else
    mode=watch line="inotify_add_watch on [^ ]+: No space left on device \(limit: fs\.inotify\.max_user_watches\)"
  fi
  # An AddressSanitizer build of the program wants its runtime first; the preload does not mind.
  start --default-signal=INT LD_PRELOAD="$fail_inotify" VEMTRA_FAIL_INOTIFY=$mode \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
  expect_err "^vemtra-update: ports are not watched \($line.*\); they are looked for every 250 ms instead$"
  plug 1 first
  expect_err "^$port  PASS$"
  unplug first
  expect_err "^$port  waiting \(last: PASS\)$"
  plug 1 second
  expect_err '^Pass 2  Fail 0  Total 2$'
  stop INT 0
  [ "$(count_err 'not watched')" = 1 ] || fail "the failed watch was not said once"
  for name in first second; do has_vector_table "$name" || fail "$name: no vector table"; done
  ;;
*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac
echo "ok: $scenario"
