#!/bin/bash
# Station mode end to end: a station armed with four slots, one of them present at arming (left
# alone), then simulated loggers plugged in one after another: a healthy one, one answering with
# bad checksums, one that vanishes mid-transfer and is plugged in again. A slot is a link the
# simulator makes to its pty (natively a path, under Wine a COM port of the prefix) and removes
# when it ends. Checks the display's states and counters, the exit status after one Ctrl+C, each
# simulator's flash and the station log (read by CHECKER); then the record of an ordinary run
# and the usage errors.
# Usage: station_e2e.sh UPDATE_EXE SIM_EXE CHECKER [WINEPREFIX]
set -u
update=$1 sim=$2 checker=$3 prefix=${4:-}
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
. "$(dirname "$0")/../support/wait.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/vemtra-station-e2e.XXXXXX")
. "$(dirname "$0")/station_slots.sh"

# Slot 4 has a label; under Wine its adapter's device entry gives its position on the hub, which
# the slot's name shows beside the COM port.
hub=
if [ -n "$prefix" ]; then
  enum='HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_0403&PID_6001\VEMTRAE2E4'
  "$tools/wine-run" "$prefix" reg add "$enum" /v LocationInformation /t REG_SZ \
    /d 'Port_#0003.Hub_#0002' /f >/dev/null 2>&1 &&
  "$tools/wine-run" "$prefix" reg add "$enum\\Device Parameters" /v PortName /t REG_SZ \
    /d "$(slot_port 4)" /f >/dev/null 2>&1 || fail "the device entry of slot 4"
  hub=' \(Port_#0003\.Hub_#0002\)'
fi
plug 1 present
"${wine[@]}" "$update" --station --port "$(slot_port 1)" --port "$(slot_port 2)" \
  --port "$(slot_port 3)" --port "B2=$(slot_port 4)" --log "$log" </dev/null >"$work/out" 2>"$work/err" &
station=$!
wait_for 60 grep -qs '^Ctrl+C stops' "$work/out" || fail "the station was not armed"
p1=$(slot_port 1) p2=$(slot_port 2) p3=$(slot_port 3) p4=$(slot_port 4)
tr -d '\r' <"$work/out" | grep -qxF "Slot: B2 $p4" || fail "the arming does not show slot 4's label"
n4="B2 $p4$hub"
expect_err "^$p1  present at arming: left alone$"
# A second station for one of its ports is refused at arming.
"${wine[@]}" "$update" --station --port "$p3" --log "${log%.jsonl}-second.jsonl" </dev/null \
  >"$work/out2" 2>"$work/err2" &
second=$!
wait_for 60 sh -c "! kill -0 $second 2>/dev/null" ||
  { kill -KILL "$second"; fail "a second station for $p3 was armed: $(cat "$work/out2")"; }
wait "$second"
status=$?
pid='[0-9]+'
[ -n "$prefix" ] || pid=$station
[ "$status" -eq 1 ] && tr -d '\r' <"$work/err2" | grep -qxE "vemtra-update: another station \(pid $pid\) serves $p3" ||
  fail "a second station for $p3: status $status, $(cat "$work/err2")"

plug 2 healthy
expect_err "^$p2  settling$"
expect_err "^$p2  PASS$"
expect_err '^Pass 1  Fail 0  Total 1$'

plug 3 faulty --bad-checksum -1
expect_err "^$p3  FAIL 46 "
expect_err '^Pass 1  Fail 1  Total 2$'

plug 4 vanishing --hang-up-after 150
expect_err "^$n4  updating"
expect_err "^$n4  FAIL 11 "
expect_err '^Pass 1  Fail 2  Total 3$'
# Left on the hub, the failed logger is not served again; unplugged and plugged again, it is.
unplug vanishing
expect_err "^B2 $p4  waiting \(last: FAIL 11 "
plug 4 replugged
expect_err '^Pass 2  Fail 2  Total 4$'
[ "$(count_err "^$p2  updating   0 %")" -eq 1 ] || fail "the healthy logger left on its slot was updated twice"

kill -INT "$station"
station_ended "after Ctrl+C"
[ "$status" -eq 1 ] || fail "exit status $status, expected 1 (units failed)"
out=$(tr -d '\r' <"$work/out")
grep -qxF 'Station stopped. Pass 2  Fail 2  Total 4' <<<"$out" || fail "no counters at the end"
grep -qxF "Log: $log" <<<"$out" || fail "no log path at the end"
# The image's digest is what sha256sum prints for the file the embedded image was built from.
sha=$(sha256sum "$VEMTRA_EMBEDDED_IMAGE_FILE" | cut -d' ' -f1)
grep -qxF "Image: VEMTRA 1.08 (embedded), SHA-256 $sha" <<<"$out" ||
  fail "the arming does not show the image with the SHA-256 of its file $sha"

# The logger present at arming was never spoken to; the healthy and the re-plugged one hold the
# vector table, the faulty and the vanished one do not.
! grep -q ' RX' "$work/present.trace" || fail "the logger present at arming was spoken to"
vector=':4003DF00'
for name in healthy replugged; do
  grep -q "^$vector" "$work/$name.hex" || fail "$name: no vector table"
done
for name in faulty vanishing; do
  ! grep -q "^$vector" "$work/$name.hex" 2>/dev/null || fail "$name: a vector table"
done
[ "$(grep -c '^:40' "$work/vanishing.hex")" -ge 100 ] || fail "the vanished logger got no lines"

"$checker" "$work/station.jsonl" "$sha" "$p2=PASS:0" "$p3=FAIL:46" "$p4=FAIL:11" "$p4=PASS:0" ||
  fail "the station log"

run() { "${wine[@]}" "$update" "$@" </dev/null >"$work/out" 2>"$work/err"; status=$?; }
# An ordinary run with --log appends the same record (the healthy logger is still plugged in).
run --port "$p2" --yes --log "${log%.jsonl}-single.jsonl"
[ "$status" -eq 0 ] || fail "the run with --log: status $status"
"$checker" "$work/station-single.jsonl" "$sha" "$p2=PASS:0" || fail "the record of an ordinary run"

# A port held by another program is waited for, then a FAIL with the system's reason and the
# holder, and the station goes on; SIGTERM (POSIX) stops it as the first Ctrl+C does. The logger
# present at arming, held open by another program, is served now (--include-present).
if [ -z "$prefix" ]; then
  cat <"$p1" >/dev/null &
  holder=$!
  sims+=("$holder")
  wait_for 30 bash -c "[ \"\$(readlink /proc/$holder/fd/0)\" = \"\$(readlink -f $p1)\" ]" ||
    fail "cat did not open the port"
  "$update" --station --include-present --hold-limit 2 --port "$p1" --log "$work/held.jsonl" \
    </dev/null >"$work/out" 2>"$work/err" &
  station=$!
  expect_err "^$p1  FAIL 10 .* Reason: Device or resource busy\. Held by cat \(pid $holder\)\.$"
  err_has "^$p1  waiting for cat \(pid $holder\)$" || fail "the slot did not wait for cat"
  kill -TERM "$station"
  station_ended "on SIGTERM"
  [ "$status" -eq 1 ] && grep -qxF 'Station stopped. Pass 0  Fail 1  Total 1' "$work/out" ||
    fail "SIGTERM: status $status"
  grep -qF '"reason":"Device or resource busy","port_error":{"cause":"busy"' "$work/held.jsonl" ||
    fail "the log does not say why the port failed: $(cat "$work/held.jsonl")"
  kill "$holder"
fi

# Usage errors, and a log that cannot be written stops the station at arming.
run --station --list-ports
[ "$status" -eq 2 ] || fail "--station --list-ports: status $status"
run --station --port "$p2" --port "$p2"
[ "$status" -eq 2 ] || fail "a slot given twice: status $status"
run --station --port "A=$p2" --port "B=$p2"
[ "$status" -eq 2 ] || fail "a slot given twice under two labels: status $status"
run --include-present
[ "$status" -eq 2 ] || fail "--include-present alone: status $status"
for args in "--port A1=$p2 --yes" "--hold-limit 5 --port $p2 --yes" "--station --hold-limit 3601"; do
  # shellcheck disable=SC2086  # the arguments are split on purpose
  run $args
  [ "$status" -eq 2 ] || fail "$args: status $status, expected a usage error"
done
run --station --port "$p2" --trace "$(program_path "$work/none/t.txt")" --log "$log"
[ "$status" -eq 1 ] && err_has "cannot write the trace files" || fail "an unwritable trace folder: status $status"
run --station --port "$p2" --log "$log/nested"
[ "$status" -eq 1 ] && err_has "cannot write the station log" || fail "an unwritable log: status $status"
[ -z "$prefix" ] || "$tools/wine-run" "$prefix" reg delete "$enum" /f >/dev/null 2>&1
echo "ok: station"
