#!/bin/bash
# End-to-end runs of vemtra-update against the simulated logger on a pty.
# Usage: cli_e2e.sh UPDATE_EXE SIM_EXE INTERNAL_CODE SCENARIO
# Each scenario checks the exit status, stdout (the report) and stderr (the final message).
set -u
update=$1 sim=$2 code=$3 scenario=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/vemtra-cli-e2e.XXXXXX")
export XDG_CONFIG_HOME=$work/config   # public mode unless a scenario stores the access code
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [ -n "${run_pid:-}" ] && kill -9 "$run_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$work/out" 2>/dev/null; echo "--- stderr"; cat "$work/err" 2>/dev/null; exit 1; }

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.05
  done
}

start_sim() {
  "$sim" --link "$work/tty" "$@" >"$work/sim.log" 2>&1 &
  sim_pid=$!
  wait_for 10 test -e "$work/tty" || fail "simulator did not start"
}

internal_mode() {
  mkdir -p "$XDG_CONFIG_HOME/Zintara/Kelvo"
  echo "$code" >"$XDG_CONFIG_HOME/Zintara/Kelvo/intern"
}

# Runs vemtra-update with stdin not a terminal; sets $status.
run() {
  "$update" "$@" </dev/null >"$work/out" 2>"$work/err"
  status=$?
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
expect_err() { grep -qxF -- "$1" "$work/err" || fail "stderr lacks the line: $1"; }
expect_err_part() { grep -qF -- "$1" "$work/err" || fail "stderr lacks: $1"; }
# The report line with its time stamp, as the report window holds it.
expect_report() {
  grep -E '^[0-2][0-9]-[0-5][0-9]-[0-5][0-9] -> ' "$work/out" | cut -c13- | grep -qxF -- "$1" ||
    fail "stdout lacks the report line: $1"
  ! grep -qvE '^[0-2][0-9]-[0-5][0-9]-[0-5][0-9] -> ' "$work/out" || fail "stdout has a line without time stamp"
}

case $scenario in
success)
  start_sim
  run --port "$work/tty" --yes --trace "$work/trace"
  expect_status 0
  expect_report "Start at serial port \"$work/tty\""
  expect_report "Class 51202 [BL3]"
  expect_report "Vector table is programmed."
  expect_report "Update VEMTRA V1.08 succesfully completed."
  [ "$(tail -n1 "$work/out" | cut -c9-)" = " -> Update VEMTRA V1.08 succesfully completed." ] ||
    fail "the success line is not the last report line"
  [ "$(cat "$work/err")" = "Update VEMTRA V1.08 succesfully completed." ] || fail "stderr is not the message alone"
  # The trace: both directions, hex with a millisecond time stamp.
  grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} TX 8: 81 00 00 00 00 00 00 AA ' "$work/trace" || fail "trace lacks the identify frame"
  grep -qE '^[0-9:.]{12} RX 8: ' "$work/trace" || fail "trace lacks received frames"
  grep -qF '|:0100000520DA|' "$work/trace" || fail "trace lacks the text lines"
  ;;
logger-not-ready)
  start_sim --exception
  run --port "$work/tty" --yes
  expect_status 41
  expect_err "Aborted because the logger is not ready!"
  expect_report "Aborted because the logger is not ready!"
  ;;
port-missing)
  run --port "$work/none" --yes
  expect_status 10
  expect_err "Aborted because serial port \"$work/none\" is not ready!"
  expect_err "Reason: No such file or directory."
  expect_err_part "--list-ports"
  ;;
repeat-limit)
  start_sim --silent
  run --port "$work/tty" --yes --max-repeats 1
  expect_status 30
  [ "$(grep -c 'Start at serial port' "$work/out")" -eq 2 ] || fail "expected one repeat"
  expect_report "Repeat update because communication error!"
  expect_err "Aborted after 1 repeats because communication error!"
  ;;
cancel)
  start_sim --silent
  "$update" --port "$work/tty" --yes </dev/null >"$work/out" 2>"$work/err" &
  run_pid=$!
  wait_for 20 grep -q 'Repeat update because communication error!' "$work/out" || fail "no repeat seen"
  kill -INT "$run_pid"
  wait_for 30 sh -c "! kill -0 $run_pid 2>/dev/null" || fail "no end after Ctrl+C"
  wait "$run_pid"; status=$?; run_pid=
  expect_status 20
  expect_err "Process cancelled!"
  expect_report "Process cancelled!"
  # The port is free again: a second open succeeds at once.
  run --port "$work/tty" --yes --max-repeats 0
  expect_status 30
  ;;
read-info-only)
  internal_mode
  start_sim
  run --port "$work/tty" --read-info-only
  expect_status 70
  expect_err "Only read update info!"
  expect_report "Check VEMTRA V1.08, A9b, BL3.0"   # stops once the image matched
  ;;
usage)
  run --port "$work/tty"
  expect_status 2
  expect_err_part "no terminal to answer on; give --yes"
  run --port x --yes --image fw.txt
  expect_status 2
  expect_err_part "--image is available in internal mode only"
  run --max-repeats many
  expect_status 2
  run --bogus
  expect_status 2
  expect_err_part "unknown option '--bogus'"
  run --version
  expect_status 0
  grep -qx "VEMTRA Firmware Update v2019-05-28" "$work/out" || fail "version line"
  internal_mode
  run --port "$work/tty" --image "$work/none.txt" --max-repeats 0 --no-class-check
  [ "$status" -ne 2 ] || fail "internal options refused in internal mode"
  ;;
*)
  echo "unknown scenario $scenario"; exit 2 ;;
esac
echo "ok: $scenario"
