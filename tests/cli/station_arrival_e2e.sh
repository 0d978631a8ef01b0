#!/bin/bash
# Station mode with loggers arriving as USB serial adapters do on Linux, the station watching a
# device folder of its own (VEMTRA_DEV_DIR) without --port:
# - A: the node first, its by-id link 1.5 s later, while the unit runs: one unit, shown under the
#   link from then on;
# - B: a prober (sleep) holds the new port open for 3 s: the slot waits for it, then the unit runs;
# - C: the device may not be opened for its first 3 s (udev applies the mode late): the slot waits
#   for the permission;
# - D: read-back errors twice: the slot says it repeats, with the cause and the count;
# - E: held for good: after --hold-limit a FAIL 10 naming the holder.
# One record per logger, no other; the words of the slot events. As root the station and the
# holders run as nobody (root passes every permission check).
# Usage: station_arrival_e2e.sh UPDATE_EXE SIM_EXE
set -u
update=$1 sim=$2
. "$(dirname "$0")/../support/wait.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/vemtra-station-arrival.XXXXXX")
chmod 755 "$work"
dev=$work/dev
mkdir -p "$dev" "$work/log" "$work/claims"
chmod 777 "$work/log"
chmod 700 "$work/claims"
as=()
if [ "$(id -u)" = 0 ]; then
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  chown nobody:nogroup "$work/claims"
fi
pids=()
station=
cleanup() {
  [ -n "$station" ] && kill -KILL "$station" 2>/dev/null
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; exit 1; }
out_has() { grep -qE -- "$1" "$work/out"; }
expect_out() { wait_for 90 out_has "$1" || fail "stdout never showed: $1"; }

# start_sim NAME ARGS...: a simulator whose pty is readable and writable by all (mode 666), its
# path in pty[NAME].
declare -A pty
start_sim() {
  local name=$1; shift
  "$sim" --link "$work/$name.pty" --dump-flash "$work/$name.hex" "$@" >/dev/null 2>>"$work/sim.err" &
  pids+=($!)
  wait_for 30 test -e "$work/$name.pty" || fail "simulator $name did not start"
  pty[$name]=$(readlink "$work/$name.pty")
  chmod 666 "${pty[$name]}" || fail "chmod ${pty[$name]}"
}
# hold PTY SECONDS: a prober holds the device open for that long; its pid in $holder.
hold() {
  "${as[@]}" bash -c 'exec sleep "$1" 3<>"$0"' "$1" "$2" &
  holder=$!
  pids+=("$holder")
  wait_for 30 bash -c "ls -l /proc/$holder/fd 2>/dev/null | grep -qF -- '$1'" || fail "the holder did not open $1"
}

for n in a b c e; do start_sim $n; done
start_sim d --wrong-echo 20,2

# A claim folder of its own: a station of every port in the user's own would refuse, and be refused
# by, the user's other stations.
env --default-signal=INT VEMTRA_DEV_DIR="$dev" VEMTRA_CLAIM_DIR="$work/claims" "${as[@]}" \
  "$update" --station --json --hold-limit 6 --log "$work/log/station.jsonl" </dev/null >"$work/out" 2>"$work/err" &
station=$!
wait_for 60 out_has '"type":"armed"' || fail "the station was not armed"

# A: node, then its link 1.5 s later.
ln -s "${pty[a]}" "$dev/ttyUSB0"
sleep 1.5
mkdir -p "$dev/serial/by-id"
ln -s ../../ttyUSB0 "$dev/serial/by-id/usb-Vemtra_Logger_A-if00-port0"
# B: held for 3 s from its arrival.
hold "${pty[b]}" 3
ln -s "${pty[b]}" "$dev/ttyUSB1"
# C: no access for its first 2 s.
chmod 000 "${pty[c]}"
ln -s "${pty[c]}" "$dev/ttyUSB2"
( sleep 3; chmod 666 "${pty[c]}" ) &
# D: two read-back errors.
ln -s "${pty[d]}" "$dev/ttyUSB3"
# E: held until the end.
hold "${pty[e]}" 600
holder_e=$holder
ln -s "${pty[e]}" "$dev/ttyUSB4"

expect_out "\"port\":\"$dev/ttyUSB1\",[^}]*\"state\":\"held\",[^}]*\"text\":\"waiting for sleep \\(pid [0-9]+\\)\""
expect_out "\"port\":\"$dev/ttyUSB2\",[^}]*\"state\":\"held\",[^}]*\"text\":\"waiting for permission to open it\""
expect_out "\"port\":\"$dev/ttyUSB3\",[^}]*\"state\":\"repeating\",[^}]*\"text\":\"repeating: programming error, repeat 2\""
expect_out "\"port\":\"$dev/ttyUSB4\",[^}]*\"state\":\"fail\",[^}]*\"text\":\"FAIL 10 .*Held by sleep \\(pid $holder_e\\)\\.\""
# A's unit opens its node, or its link on a machine so busy that the settle time ended late.
a_link=$dev/serial/by-id/usb-Vemtra_Logger_A-if00-port0
a_port="($dev/ttyUSB0|$a_link)"
for port in "$a_port" "$dev/ttyUSB1" "$dev/ttyUSB2" "$dev/ttyUSB3"; do
  expect_out "\"type\":\"unit\",.*\"port\":\"$port\",.*\"outcome\":\"success\""
done
# A's slot goes on under its link, and no second unit starts for it.
out_has "\"port\":\"$a_link\",[^}]*\"state\":\"(updating|pass)\"" ||
  fail "A's slot is not shown under its by-id link"
sleep 3
out_has "\"state\":\"opening\"" || fail "no slot said opening"
kill -INT "$station"
wait_for 60 bash -c "! kill -0 $station 2>/dev/null" || fail "the station did not stop"
wait "$station"
status=$?
station=
[ "$status" -eq 1 ] || fail "exit status $status, expected 1 (E failed)"

# One record per logger: four passes (two read-back repeats recorded for D) and E's FAIL 10.
records=$(wc -l <"$work/log/station.jsonl")
[ "$records" -eq 5 ] || fail "$records records for 5 loggers: $(cat "$work/log/station.jsonl")"
for port in "$a_port" "$dev/ttyUSB1" "$dev/ttyUSB2" "$dev/ttyUSB3"; do
  grep -cE "\"port\":\"$port\"" "$work/log/station.jsonl" | grep -qx 1 || fail "$port: not one record"
done
# A's adapter is named by the link that came while its unit ran.
grep -E "\"port\":\"$a_port\"" "$work/log/station.jsonl" |
  grep -qF "\"adapter\":\"$a_link\"" || fail "A's record does not name its adapter"
grep -F "\"port\":\"$dev/ttyUSB3\"" "$work/log/station.jsonl" |
  grep -qF '"repeats":{"communication":0,"programming":2}' || fail "D's repeats are not recorded"
grep -F "\"port\":\"$dev/ttyUSB4\"" "$work/log/station.jsonl" |
  grep -qF '"code":10,' || fail "E's record is not a FAIL 10"
# Every healthy logger holds the vector table.
for n in a b c d; do
  grep -q '^:4003DF00' "$work/$n.hex" || fail "$n: no vector table"
done
echo "ok: station arrival"
