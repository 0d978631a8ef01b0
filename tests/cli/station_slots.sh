# shellcheck shell=bash
# Slots of a station end-to-end test, sourced by it: a slot is a link the simulator makes to its
# pty (natively a path, under Wine a COM port of the prefix, listed in the registry's port list
# while it is plugged in). Needs: sim, work, prefix (empty natively), tools, wait_for.
# Also ends, at the script's exit, the station whose pid is in $station, the simulators and $work
# (station_cleanup); fail prints why with the station's output and exits 1.
# Sets: wine (the command prefix that runs the program: a Windows one under Wine), log (the station log's path as the
# program sees it), sims (the simulators' pids) and the functions below; exports VEMTRA_CLAIM_DIR.
# shellcheck disable=SC2154  # sim, work, prefix and tools are the sourcing script's
sims=()
station=
station_cleanup() {
  [ -n "$station" ] && kill -KILL "$station" 2>/dev/null
  slots_cleanup
  rm -rf "$work"
}
trap station_cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; exit 1; }
# The program starts with SIGINT at its default, as from a terminal: this script's background
# jobs have it ignored, which the program keeps, and the tests press Ctrl+C with SIGINT.
# shellcheck disable=SC2034  # wine and log are for the sourcing script
wine=(env --default-signal=INT)
if [ -n "$prefix" ]; then
  # shellcheck source=../../tools/wine-modem-lines.sh
  . "$tools/wine-modem-lines.sh"
  modem_lines_preload "$prefix" || exit 1
  # shellcheck disable=SC2034
  wine=(env --default-signal=INT "LD_PRELOAD=$modem_preload${LD_PRELOAD:+:$LD_PRELOAD}"
        "$tools/wine-run" "$prefix")
  # COM ports of the prefix, free ones from 40 up.
  slot_port() { echo "COM$((39 + $1))"; }
  slot_link() { echo "$prefix/dosdevices/com$((39 + $1))"; }
  # A port mapped while the prefix runs gets no device name; its driver's entry in the registry's
  # port list is what shows it (a name the desktop program's VCP list ignores, should one be left).
  slot_reg() {
    "$tools/wine-run" "$prefix" reg "$1" 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' \
      /v "\\Device\\VemtraE2e$((39 + $2))" "${@:3}" /f >/dev/null 2>&1
  }
  slot_listed() { slot_reg add "$1" /t REG_SZ /d "$(slot_port "$1")"; }
  slot_gone() { slot_reg delete "$1"; }
  # A path of this machine as the program sees it.
  program_path() { echo "Z:$1"; }
else
  mkdir -p "$work/dev"
  slot_port() { echo "$work/dev/slot$1"; }
  slot_link() { slot_port "$1"; }
  slot_listed() { :; }
  slot_gone() { :; }
  program_path() { echo "$1"; }
fi
# shellcheck disable=SC2034
log=$(program_path "$work/station.jsonl")
# The stations' claims in a folder of the test's own, apart from the user's real stations.
VEMTRA_CLAIM_DIR=$(program_path "$work/claims")
export VEMTRA_CLAIM_DIR
for n in 1 2 3 4; do rm -f "$(slot_link $n)"; slot_gone $n; done

# plug N NAME FLAGS...: a simulator on slot N, its flash dump and trace named NAME.
plug() {
  local n=$1 name=$2; shift 2
  "$sim" --link "$(slot_link "$n")" --dump-flash "$work/$name.hex" --trace "$work/$name.trace" "$@" \
    >/dev/null 2>>"$work/sim.err" &
  sims+=($!)
  eval "sim_$name=$! slot_$name=$n"
  wait_for 30 test -e "$(slot_link "$n")" || fail "simulator $name did not start"
  slot_listed "$n"
}
# unplug NAME: ends that simulator (its link goes with it).
unplug() {
  local pid n
  eval "pid=\$sim_$1 n=\$slot_$1"
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null
  slot_gone "$n"
}
# Ends every simulator and the slots' registry entries.
slots_cleanup() {
  local p n
  for p in "${sims[@]}"; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  for n in 1 2 3 4; do slot_gone $n; done
}
err_has() { tr -d '\r' <"$work/err" | grep -qE -- "$1"; }
expect_err() { wait_for 90 err_has "$1" || fail "stderr never showed: $1"; }
count_err() { tr -d '\r' <"$work/err" | grep -cE -- "$1"; }
# station_ended WHAT: waits for the station (pid in $station) to end after the signals sent, sets
# its exit status in $status; fails with WHAT when it does not end.
station_ended() {
  wait_for 120 bash -c "! kill -0 $station 2>/dev/null" || fail "the station did not stop $1"
  wait "$station"
  # shellcheck disable=SC2034  # for the sourcing script
  status=$?
  station=
}
