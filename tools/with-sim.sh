#!/bin/bash
# Runs a command beside the simulated logger (vemtra-logger-sim), natively or under Wine.
#
# Usage: tools/with-sim.sh [options] -- command [args...]
#   --sim PATH        the simulator (a Linux build's bin/vemtra-logger-sim); default
#                     $VEMTRA_LINUX_BUILD_DIR/bin/vemtra-logger-sim, else build/linux/bin/...
#   --prefix DIR      Wine mode: the pty is linked as DIR/dosdevices/comN (N free, from 20 up),
#                     the port name is COMN, and the command runs with the modem-line fixture
#                     tests/wine/fake_modem_lines.c preloaded (built with cc on first use, for
#                     64- and 32-bit Wine, beside the prefix in fake-modem-lines/).
#                     Paths handed to the command get Wine's Z: drive form.
#   --keep DIR        after the command, stop the simulators and copy their traces and flash
#                     dumps (trace.txt, flash.hex, trace2.txt, flash2.hex, ...) into DIR
#   --sim-args "ARGS" one simulator with these flags for the whole command (fixed mode).
#                     Given N times: N simulators, each on a port of its own.
#                     Without it the command asks for simulators itself (on-request mode).
# VEMTRA_SIM_EXTRA_ARGS, when set, adds its flags to every simulator started (e.g. a USB adapter
# model, "--adapter-latency 16", under a whole table of tests).
# Every @PORT@, @TRACE@ and @FLASH@ in the command's arguments is replaced by the port name,
# the trace file and the flash dump of the (first) fixed-mode simulator; @PORTn@, @TRACEn@ and
# @FLASHn@ by those of the n-th (from 1). The command also gets:
#   VEMTRA_SIM_PORT, VEMTRA_SIM_TRACE, VEMTRA_SIM_FLASH   (fixed mode)
#   VEMTRA_SIM_WINE     1 in Wine mode, else 0
#   VEMTRA_SIM_CONTROL   a folder for on-request mode: the command writes "request" (by
#                     renaming a finished "request.tmp") holding the line "start" and then one
#                     simulator flag a line, or the line "stop"; this script answers in "reply"
#                     (renamed into place) with "ok PORT" or "ok", or "error TEXT", and removes
#                     the request. Each start stops the previous simulator. Its trace and flash
#                     dump are VEMTRA_SIM_CONTROL/trace.txt and flash.hex. tests/support's
#                     TSimLogger (library vemtra_test_support) speaks this for C++ tests.
# The exit status is the command's. Every simulator started here is stopped before the end.
#
# Examples (as ctest runs them):
#   tools/with-sim.sh -- build/linux/bin/link_sim_tests
#   tools/with-wine.sh build/win64/wineprefix tools/with-sim.sh --prefix build/win64/wineprefix \
#       --sim build/linux/bin/vemtra-logger-sim -- tools/wine-run build/win64/wineprefix x.exe
#   tools/with-sim.sh --sim-args "--start-in-bootloader" -- build/linux/bin/vemtra-update @PORT@
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
sim=${VEMTRA_LINUX_BUILD_DIR:-$root/build/linux}/bin/vemtra-logger-sim
prefix=""
fixed=""
fixed_mode=0
keep=""
more=()   # the flags of the second and further fixed-mode simulators
while [ $# -gt 0 ]; do
  case $1 in
    --sim) sim=$2; shift 2 ;;
    --prefix) prefix=$(realpath -m "$2"); shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --sim-args)
      if [ $fixed_mode = 1 ]; then more+=("$2"); else fixed=$2; fixed_mode=1; fi
      shift 2 ;;
    --) shift; break ;;
    *) echo "with-sim.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "with-sim.sh: no command given" >&2; exit 2; }
[ -x "$sim" ] || { echo "with-sim.sh: no simulator at $sim (build the Linux tree first)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vemtra-sim.XXXXXX")
sim_pid=""
com_lock=""
cmd_pid=""
more_pids=()
more_locks=()

stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=""
  fi
}
cleanup() {
  [ -n "$cmd_pid" ] && kill -TERM "$cmd_pid" 2>/dev/null
  stop_sim
  local p l
  for p in "${more_pids[@]}"; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  for l in "$com_lock" "${more_locks[@]}"; do
    [ -n "$l" ] && rm -rf "$l" "${l%.vemtra-lock}"
  done
  if [ -n "$keep" ]; then
    mkdir -p "$keep" && find "$work" -maxdepth 1 \( -name 'trace*.txt' -o -name 'flash*.hex' \) -exec cp {} "$keep" \;
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The name the command uses for a path of ours.
host_path() { if [ -n "$prefix" ]; then echo "Z:$1"; else echo "$1"; fi; }

link=""
run=()
port_of() { echo "$1"; }
# Wine mode: takes a free COM number; sets taken_lock and taken_link. False when none is free.
take_com_port() {
  local n lock owner
  for n in $(seq 20 99); do
    lock=$prefix/dosdevices/com$n.vemtra-lock
    if ! mkdir "$lock" 2>/dev/null; then
      owner=$(cat "$lock/pid" 2>/dev/null)
      [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null && rm -rf "$lock" && mkdir "$lock" 2>/dev/null || continue
    fi
    echo $$ >"$lock/pid"
    taken_lock=$lock
    taken_link=$prefix/dosdevices/com$n
    return 0
  done
  return 1
}
if [ -n "$prefix" ]; then
  mkdir -p "$prefix/dosdevices"
  # A COM number per driver, so that parallel tests do not meet; a lock whose driver has died
  # (killed by a time-out) is taken over.
  take_com_port || { echo "with-sim.sh: no free COM port in $prefix" >&2; exit 2; }
  com_lock=$taken_lock
  link=$taken_link
  port_of() { local l=${1:-$link}; echo "COM${l##*/com}"; }
  . "$root/tools/wine-modem-lines.sh"
  modem_lines_preload "$prefix" || exit 2
  run=(env "LD_PRELOAD=$modem_preload${LD_PRELOAD:+:$LD_PRELOAD}")
else
  link=$work/port
fi

# Starts a simulator on link $1 with its files tagged $2 (trace$2.txt, flash$2.hex) and the flags
# after them; sets launched_pid. False when it did not come up.
launch_sim() {
  local l=$1 tag=$2; shift 2
  rm -f "$work/trace$tag.txt" "$work/flash$tag.hex" "$work/sim$tag.out"
  # shellcheck disable=SC2086
  "$sim" "$@" ${VEMTRA_SIM_EXTRA_ARGS:-} --link "$l" --trace "$work/trace$tag.txt" --dump-flash "$work/flash$tag.hex" \
    >"$work/sim$tag.out" 2>"$work/sim$tag.err" </dev/null &
  launched_pid=$!
  for _ in $(seq 1 500); do
    if [ -s "$work/sim$tag.out" ] && [ -L "$l" ]; then return 0; fi
    kill -0 "$launched_pid" 2>/dev/null || { wait "$launched_pid" 2>/dev/null; launched_pid=""; return 1; }
    read -r -t 0.01 -u "$tick" _ || true
  done
  return 1
}

# Starts the simulator with the given flags in place of the one before; sets sim_pid.
start_sim() {
  stop_sim
  launch_sim "$link" "" "$@"
  local ok=$?
  sim_pid=$launched_pid
  return $ok
}

# A pipe that never delivers: read -t on it is a sleep without a process.
exec {tick}<> <(:)

export VEMTRA_SIM_TRACE VEMTRA_SIM_FLASH VEMTRA_SIM_CONTROL VEMTRA_SIM_WINE
VEMTRA_SIM_WINE=$([ -n "$prefix" ] && echo 1 || echo 0)
VEMTRA_SIM_TRACE=$(host_path "$work/trace.txt")
VEMTRA_SIM_FLASH=$(host_path "$work/flash.hex")
if [ $fixed_mode = 1 ]; then
  # shellcheck disable=SC2086
  start_sim $fixed || { echo "with-sim.sh: the simulator did not start:" >&2; cat "$work/sim.err" >&2; exit 2; }
  export VEMTRA_SIM_PORT
  if [ -n "$prefix" ]; then VEMTRA_SIM_PORT=$(port_of); else VEMTRA_SIM_PORT=$(head -n1 "$work/sim.out"); fi
  # The further simulators: ports, traces and flash dumps numbered from 2.
  names=("$VEMTRA_SIM_PORT")
  for j in "${!more[@]}"; do
    n=$((j + 2))
    if [ -n "$prefix" ]; then
      take_com_port || { echo "with-sim.sh: no free COM port in $prefix" >&2; exit 2; }
      more_locks+=("$taken_lock"); l=$taken_link
    else
      l=$work/port$n
    fi
    # shellcheck disable=SC2086
    launch_sim "$l" "$n" ${more[$j]} || { echo "with-sim.sh: simulator $n did not start:" >&2; cat "$work/sim$n.err" >&2; exit 2; }
    more_pids+=("$launched_pid")
    if [ -n "$prefix" ]; then names+=("$(port_of "$l")"); else names+=("$(head -n1 "$work/sim$n.out")"); fi
  done
  args=()
  for a in "$@"; do
    for ((n = ${#names[@]}; n >= 2; n--)); do
      a=${a//@PORT$n@/${names[$((n - 1))]}}
      a=${a//@TRACE$n@/$(host_path "$work/trace$n.txt")}; a=${a//@FLASH$n@/$(host_path "$work/flash$n.hex")}
    done
    a=${a//@PORT1@/$VEMTRA_SIM_PORT}; a=${a//@TRACE1@/$VEMTRA_SIM_TRACE}; a=${a//@FLASH1@/$VEMTRA_SIM_FLASH}
    a=${a//@PORT@/$VEMTRA_SIM_PORT}; a=${a//@TRACE@/$VEMTRA_SIM_TRACE}; a=${a//@FLASH@/$VEMTRA_SIM_FLASH}
    args+=("$a")
  done
  "${run[@]}" "${args[@]}"
  exit $?
fi

VEMTRA_SIM_CONTROL=$(host_path "$work")
"${run[@]}" "$@" &
cmd_pid=$!
reply() { echo "$1" >"$work/reply.tmp" && mv "$work/reply.tmp" "$work/reply"; }
# Whether process $1 still runs. Not kill -0 alone: an ended child that bash has not reaped yet
# (its SIGCHLD can arrive while read -t holds it blocked) is a zombie that kill -0 still finds,
# and the loop below then waited for it until ctest's time-out.
running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}
while running "$cmd_pid"; do
  if [ -f "$work/request" ]; then
    mapfile -t request < <(tr -d '\r' <"$work/request")
    rm -f "$work/request"
    case ${request[0]:-} in
      start)
        if start_sim "${request[@]:1}"; then
          if [ -n "$prefix" ]; then reply "ok $(port_of)"; else reply "ok $(head -n1 "$work/sim.out")"; fi
        else
          reply "error $(tr '\n' ' ' <"$work/sim.err")"
        fi ;;
      stop) stop_sim; reply "ok" ;;
      *) reply "error unknown request" ;;
    esac
  else
    read -r -t 0.005 -u "$tick" _ || true
  fi
done
wait "$cmd_pid"
status=$?
cmd_pid=""
exit $status
