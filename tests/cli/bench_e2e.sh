#!/bin/bash
# Four simulated loggers updated at once by one vemtra-update: a healthy one, one answering with
# bad checksums, one that vanishes mid-transfer and one that never answers, cancelled by Ctrl+C
# once the others have ended. Natively on ptys, or (with a Wine prefix) the Windows build under
# wine64 on mapped COM ports. Checks exit status, per-port results, summary, the JSON lines (mode
# json, read by CHECKER) or the text report (mode text), the trace file of each port, and what
# each simulator's flash holds afterwards.
# Usage: bench_e2e.sh UPDATE_EXE SIM_EXE CHECKER MODE [WINEPREFIX]
set -u
. "$(dirname "$0")/../support/wait.sh"
if [ "$1" = inner ]; then
  # Beside the simulators: inner WORK MODE PORT1..PORT4 TRACE command...
  work=$2 mode=$3; shift 3
  ports=("$1" "$2" "$3" "$4"); trace=$5; shift 5
  printf '%s\n' "${ports[@]}" >"$work/ports"
  json=(); [ "$mode" = json ] && json=(--json)
  bash -c 'echo $$ >"$0"; exec env --default-signal=INT "$@"' "$work/pid" "$@" --port "${ports[0]}" --port "${ports[1]}" \
    --port "${ports[2]}" --port "${ports[3]}" --yes --trace "$trace" "${json[@]}" \
    </dev/null >"$work/out" 2>"$work/err" &
  pid=$!
  # Three ports end by themselves; the silent one repeats until cancelled.
  ended() {
    if [ "$mode" = json ]; then grep -c '"type":"result"' "$work/out"; else grep -c '^\[' "$work/err"; fi
  }
  gone() { ! kill -0 "$pid" 2>/dev/null; }
  three_ended_or_gone() { [ "$(ended)" -ge 3 ] || gone; }
  wait_for 150 three_ended_or_gone || { echo "FAIL: three ports did not end"; kill -KILL "$pid"; exit 1; }
  [ "$(ended)" -ge 3 ] || echo "FAIL: the program ended early"
  kill -INT "$(cat "$work/pid")"
  wait_for 60 gone || { echo "FAIL: no end after Ctrl+C"; kill -KILL "$pid"; exit 1; }
  wait "$pid"
  echo $? >"$work/status"
  exit 0
fi

update=$1 sim=$2 checker=$3 mode=$4 prefix=${5:-}
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vemtra-bench-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; exit 1; }

wine=(); host=$work
[ -n "$prefix" ] && wine=("$tools/wine-run" "$prefix") && host=Z:$work
bash "$tools/with-sim.sh" ${prefix:+--prefix "$prefix"} --sim "$sim" --keep "$work/sims" \
  --sim-args "" --sim-args "--bad-checksum -1" --sim-args "--hang-up-after 150" --sim-args "--silent" \
  -- bash "$0" inner "$work" "$mode" @PORT1@ @PORT2@ @PORT3@ @PORT4@ "$host/trace.txt" "${wine[@]}" "$update" ||
  fail "the run beside the simulators failed"
[ -f "$work/status" ] || fail "no exit status"
status=$(cat "$work/status")
mapfile -t port <"$work/ports"
# The port that vanished: the open port reports an I/O error (Linux and Wine alike).
vanished=11

[ "$status" -eq 1 ] || fail "exit status $status, expected 1 (the ports failed in different ways)"
if [ "$mode" = json ]; then
  "$checker" "$work/out" 1 "${port[0]}=success:0" "${port[1]}=failed:46" \
    "${port[2]}=failed:$vanished" "${port[3]}=cancelled:20" || fail "the JSON lines"
  [ ! -s "$work/err" ] || tr -d '\r' <"$work/err" | grep -qvx 'Cancelling at the next exchange (Ctrl+C again quits at once)\|' &&
    fail "stderr holds more than the Ctrl+C note"
else
  out=$(tr -d '\r' <"$work/out")
  for p in "${port[@]}"; do
    grep -qE "^\[$p\] [0-2][0-9]-[0-5][0-9]-[0-5][0-9] -> Start at serial port \"$p\"$" <<<"$out" ||
      fail "no start line for $p"
  done
  ! grep -vE '^\[[^]]+\] [0-2][0-9]-[0-5][0-9]-[0-5][0-9] -> ' <<<"$out" | grep -vE '^(Summary: |PORT |/|COM|  )' | grep -q . ||
    fail "stdout has a line that is neither a report line nor the summary"
  grep -qE '^Summary: 1 of 4 loggers updated in [0-9]+:[0-5][0-9]$' <<<"$out" || fail "summary head"
  row() { grep -qE "^$(sed 's/[][\.*^$/]/\\&/g' <<<"$1") +$2 +$3 +[0-9]+:[0-5][0-9]  $4\$" <<<"$out" || fail "summary row: $*"; }
  row "${port[0]}" success 0 "Update VEMTRA V1.08 succesfully completed\\."
  row "${port[1]}" failed 46 "Aborted because the logger transmitted an invalid answer!"
  row "${port[2]}" failed "$vanished" "Aborted because .*"
  row "${port[3]}" cancelled 20 "Process cancelled!"
  tr -d '\r' <"$work/err" | grep -qxF "[${port[3]}] Process cancelled!" || fail "no cancel message"
  # A trace file per port, named after the port, each with the logger's identify frame.
  for p in "${port[@]}"; do
    name=$(sed -e 's|^/dev/||' -e 's|[^A-Za-z0-9._-]|_|g' <<<"$p")
    grep -qE ' TX 8: 81 00 00 00 00 00 00 AA ' "$work/trace-$name.txt" || fail "trace of $p (trace-$name.txt)"
  done
fi

# The flash: the whole image with its vector table on the healthy logger only; the vanished one
# got part of the image and no vector table.
vector=':4003DF00'
grep -q "^$vector" "$work/sims/flash.hex" || fail "the healthy logger's flash lacks the vector table"
[ "$(grep -c '^:40' "$work/sims/flash.hex")" -ge 400 ] || fail "the healthy logger's flash is not the image"
for n in 2 3 4; do
  [ -f "$work/sims/flash$n.hex" ] || fail "no flash dump of simulator $n"
  ! grep -q "^$vector" "$work/sims/flash$n.hex" || fail "simulator $n has a vector table"
done
[ "$(grep -c '^:40' "$work/sims/flash3.hex")" -ge 100 ] || fail "the vanished logger got no lines before it vanished"
echo "ok: four loggers ($mode)"
