#!/bin/bash
# End-to-end runs of vemtra-update against the simulated logger, through tools/with-sim.sh:
# natively on a pty, or (with a Wine prefix) the Windows build under wine64 on a mapped COM port.
# Usage: cli_e2e.sh UPDATE_EXE SIM_EXE INTERNAL_CODE SCENARIO [WINEPREFIX]
# Each scenario checks the exit status, stdout (the report) and stderr (the final message).
set -u
update=$1 sim=$2 code=$3 scenario=$4 prefix=${5:-}
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
. "$(dirname "$0")/../support/wait.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/vemtra-cli-e2e.XXXXXX")
export XDG_CONFIG_HOME=$work/config   # public mode unless a scenario stores the access code
bg_pid=
keep=   # a folder: with_sim copies the simulators' traces there after the command
cleanup() {
  [ -n "$bg_pid" ] && kill -TERM "$bg_pid" 2>/dev/null && wait "$bg_pid" 2>/dev/null
  [ -n "$intern_in_registry" ] &&
    "$tools/wine-run" "$prefix" reg delete "$intern_key" /v intern /f >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$work/out" 2>/dev/null; echo "--- stderr"; cat "$work/err" 2>/dev/null; exit 1; }


# Sets cmdline: the command that runs vemtra-update beside a simulator with the flags $1 and
# the arguments after it (the port is @PORT@). The command writes its pid to $work/pid first.
# SIGINT is the default, as a program started at a terminal has it (this script's background
# jobs have it ignored, which the program keeps), unless signals says otherwise (env's option).
signals=--default-signal=INT
with_sim() {
  local flags=$1; shift
  local wine=()
  [ -n "$prefix" ] && wine=("$tools/wine-run" "$prefix")
  cmdline=(bash "$tools/with-sim.sh" ${prefix:+--prefix "$prefix"} ${keep:+--keep "$keep"}
           --sim "$sim" --sim-args "$flags"
           -- bash -c 'echo $$ >"$0"; exec env "$1" "${@:2}"' "$work/pid" "$signals" "${wine[@]}"
           "$update" "$@")
}

# Runs vemtra-update (stdin not a terminal) beside a simulator with flags $1; sets $status.
run_sim() {
  with_sim "$@"
  "${cmdline[@]}" </dev/null >"$work/out" 2>"$work/err"
  status=$?
}
# Runs vemtra-update beside a simulator with flags $1 and presses Ctrl+C once stdout matches the
# pattern $2 (grep -E); the arguments after it are the program's. Sets $status.
cancel_when() {
  local flags=$1 pattern=$2; shift 2
  with_sim "$flags" "$@"
  "${cmdline[@]}" </dev/null >"$work/out" 2>"$work/err" &
  bg_pid=$!
  wait_for 60 grep -qE -- "$pattern" "$work/out" || fail "not seen before Ctrl+C: $pattern"
  kill -INT "$(cat "$work/pid")"
  end_of_run Ctrl+C
}
# Starts vemtra-update in the background beside N simulators that never answer (N: 1 or 2, a
# port each) with --yes, and waits until it repeats; sets bg_pid, and pid (the program's).
start_repeating() {
  local ports=(--port @PORT@)
  [ "$1" = 1 ] || ports=(--port @PORT1@ --port @PORT2@)
  with_sim "--silent" "${ports[@]}" --yes
  [ "$1" = 1 ] || cmdline=("${cmdline[@]:0:6}" --sim-args "--silent" "${cmdline[@]:6}")
  # The last round's files go first: the background command truncates them only once it runs.
  rm -f "$work/out" "$work/err" "$work/pid"
  "${cmdline[@]}" </dev/null >"$work/out" 2>"$work/err" &
  bg_pid=$!
  wait_for 30 grep -q 'Repeat update because communication error!' "$work/out" || fail "no repeat seen"
  pid=$(cat "$work/pid")
}
# end_of_run WHAT: waits for the end of the background run that WHAT should end; sets status.
end_of_run() {
  wait_for 30 sh -c "! kill -0 $bg_pid 2>/dev/null" || fail "no end after $1"
  wait "$bg_pid"; status=$?; bg_pid=
}
# Runs vemtra-update alone.
run() {
  if [ -n "$prefix" ]; then "$tools/wine-run" "$prefix" "$update" "$@"; else "$update" "$@"; fi \
    </dev/null >"$work/out" 2>"$work/err"
  status=$?
}

# Internal mode: the stored access code (under Wine in the prefix's registry, taken out again at
# the end; ctest keeps the other tests of the prefix away meanwhile).
intern_key='HKCU\Software\Zintara\Kelvo'
intern_in_registry=
internal_mode() {
  mkdir -p "$XDG_CONFIG_HOME/Zintara/Kelvo"
  echo "$code" >"$XDG_CONFIG_HOME/Zintara/Kelvo/intern"
  if [ -n "$prefix" ]; then
    intern_in_registry=1
    "$tools/wine-run" "$prefix" reg add "$intern_key" /v intern /t REG_DWORD /d "$code" /f \
      >/dev/null 2>&1 || fail "cannot store the access code in the prefix's registry"
  fi
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
expect_err() { tr -d '\r' <"$work/err" | grep -qxF -- "$1" || fail "stderr lacks the line: $1"; }
expect_err_part() { grep -qF -- "$1" "$work/err" || fail "stderr lacks: $1"; }
# The report line with its time stamp, as the report window holds it; every line has one.
stamp='^[0-2][0-9]-[0-5][0-9]-[0-5][0-9] -> '
expect_report() {
  tr -d '\r' <"$work/out" | grep -E "$stamp" | cut -c13- | grep -qxF -- "$1" ||
    fail "stdout lacks the report line: $1"
  ! tr -d '\r' <"$work/out" | grep -qvE "$stamp" || fail "stdout has a line without time stamp"
}
# Runs --image $1 beside a simulator with one port and with two (the second $2) and checks that
# the file was refused before any port was opened: exit status $3, the reason $4 said once on
# stderr, no update started, not a byte to the logger (the simulator's trace).
expect_image_refused() {
  local image=$1 other=$2 expected=$3 reason=$4 ports
  keep=$work/kept
  for ports in one two; do
    rm -rf "$keep"
    if [ $ports = one ]; then
      run_sim "" --port @PORT@ --yes --image "$image"
    else
      run_sim "" --port @PORT@ --port "$other" --yes --image "$image"
    fi
    expect_status "$expected"
    expect_err_part "$reason"
    [ "$(grep -cF -- "$reason" "$work/err")" -eq 1 ] || fail "the reason is not said once ($ports)"
    ! grep -q 'Start at serial port' "$work/out" || fail "the update started ($image, $ports)"
    [ -f "$keep/trace.txt" ] || fail "no simulator trace"
    ! grep -q ' RX' "$keep/trace.txt" || fail "the logger received bytes ($image, $ports)"
  done
  keep=
}
# The port name the run used, from its first report line.
used_port() { tr -d '\r' <"$work/out" | sed -n 's/.*Start at serial port "\(.*\)"$/\1/p' | head -n1; }

case $scenario in
success)
  run_sim "" --port @PORT@ --yes --trace "${prefix:+Z:}$work/trace"
  expect_status 0
  port=$(used_port)
  [ -n "$port" ] || fail "no start line"
  expect_report "Class 51202 [BL3]"
  expect_report "Vector table is programmed."
  expect_report "Update VEMTRA V1.08 succesfully completed."
  [ "$(tail -n1 "$work/out" | tr -d '\r' | cut -c9-)" = " -> Update VEMTRA V1.08 succesfully completed." ] ||
    fail "the success line is not the last report line"
  [ "$(tr -d '\r' <"$work/err")" = "Update VEMTRA V1.08 succesfully completed." ] ||
    fail "stderr is not the message alone"
  # The trace: both directions, hex with a millisecond time stamp, text lines readable.
  grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} TX 8: 81 00 00 00 00 00 00 AA ' "$work/trace" ||
    fail "trace lacks the identify frame"
  grep -qE '^[0-9:.]{12} RX 8: ' "$work/trace" || fail "trace lacks received frames"
  grep -qF '|:0100000520DA|' "$work/trace" || fail "trace lacks the text lines"
  grep -qF -- '-> Update VEMTRA V1.08 succesfully completed.' "$work/trace" ||
    fail "trace lacks the report notes"
  ;;
two-runs)
  # Two updates in a row beside one simulator, which keeps its pty open between them: the second
  # must open the port as the first did, for a user who is not root too.
  wine=()
  [ -n "$prefix" ] && wine=("$tools/wine-run" "$prefix")
  W=$work bash "$tools/with-sim.sh" ${prefix:+--prefix "$prefix"} --sim "$sim" --sim-args "" -- \
    bash -c '"$@" >"$W/out1" 2>"$W/err1"; echo $? >"$W/status1"; exec "$@"' two-runs \
    "${wine[@]}" "$update" --port @PORT@ --yes </dev/null >"$work/out" 2>"$work/err"
  status=$?
  [ "$(cat "$work/status1")" = 0 ] ||
    { cat "$work/out1" "$work/err1"; fail "first run: exit status $(cat "$work/status1")"; }
  expect_status 0
  expect_err "Update VEMTRA V1.08 succesfully completed."
  ;;
non-ascii)
  # The program in a folder, the trace file and (internal mode, Linux) the image file under names
  # with characters outside ASCII. The image file's header says V1.09, so the report shows which
  # image was programmed: the file's, not the embedded one.
  dir="$work/Prüfstand ü€"
  mkdir -p "$dir"
  cp "$update" "$dir/"
  update="$dir/$(basename "$update")"
  extra=()
  if [ -z "$prefix" ]; then
    internal_mode
    sed 's/^versionL=8\r\?$/versionL=9/' \
      "$tools/../firmware/images/VEMTRA_V1_08_PF16_PR18_BL3_0_standin.txt" >"$dir/fw é.txt"
    extra=(--image "$dir/fw é.txt")
  fi
  run_sim "" --port @PORT@ --yes --trace "${prefix:+Z:}$dir/spur ß.txt" "${extra[@]}"
  expect_status 0
  version=1.08
  [ -z "$prefix" ] && version=1.09
  expect_err "Update VEMTRA V$version succesfully completed."
  grep -qF -- "-> Update VEMTRA V$version succesfully completed." "$dir/spur ß.txt" ||
    fail "no trace file under its name"
  ;;
image-errors)
  # An image file that cannot be loaded (missing, unreadable, a header that does not convert) is
  # refused before any port is opened: a message naming the file and the reason, status 1, not a
  # byte to the logger, and no update with the embedded image in its place; with several ports
  # it is said once. Files that load but can never be programmed: image-refused.
  # (Linux tree only: a folder, a file too large for memory.)
  internal_mode
  standin=$tools/../firmware/images/VEMTRA_V1_08_PF16_PR18_BL3_0_standin.txt
  mkdir "$work/a folder"   # opens, and its first read fails
  sed 's/^class=26151/class = 26151/' "$standin" >"$work/class blanks.txt"
  while IFS='|' read -r image reason; do
    expect_image_refused "$image" "$work/none" 1 "$reason"
  done <<EOF
$work/a folder|"$work/a folder": Is a directory
$work/none.txt|Cannot open the file "$work/none.txt": No such file or directory
$work/class blanks.txt|the header of "$work/class blanks.txt" does not convert at line 3: '' is not a valid integer value
EOF
  # Too large for memory (a sparse file; the address space limited). Sanitizers reserve more
  # address space than any limit leaves.
  if grep -qE '__(a|t)san_init' "$update"; then
    echo "skipped the file too large for memory under a sanitizer"
  else
    truncate -s 8G "$work/huge.txt"
    with_sim "" --port @PORT@ --yes --image "$work/huge.txt"
    (ulimit -v 1000000; exec "${cmdline[@]}") </dev/null >"$work/out" 2>"$work/err"
    status=$?
    expect_status 1
    expect_err_part "not enough memory"
  fi
  ;;
image-refused)
  # An image file that can never be programmed is refused before any port is opened, with the
  # exit status and the text that the update job ends with on it once the logger is in its
  # bootloader (42, 43; the file's line added), or with 1 when it is no image file or names a
  # bootloader kind that no logger has. Not a byte to the logger, with one port and with several
  # (said once); a station refuses it at arming.
  internal_mode
  standin=$tools/../firmware/images/VEMTRA_V1_08_PF16_PR18_BL3_0_standin.txt
  w=${prefix:+Z:}$work   # the folder as the program names it
  other=$work/none       # a second port, never opened
  [ -n "$prefix" ] && other=COM98
  awk 'NR == 20 { print ":0100000520XX"; next } { print }' "$standin" >"$work/bad line.txt"
  # Line 12 with its checksum's last digit changed.
  awk 'NR == 12 { cr = sub(/\r$/, ""); d = substr($0, length($0))
                  $0 = substr($0, 1, length($0) - 1) (d == "0" ? "1" : "0") (cr ? "\r" : "") }
       { print }' "$standin" >"$work/bad sum.txt"
  grep -v '^:00000001FF' "$standin" >"$work/no end.txt"
  sed 's/^bootloader=3/bootloader=5/' "$standin" >"$work/bootloader 5.txt"
  : >"$work/empty.txt"
  printf 'Dear customer,\r\nthe new firmware is attached.\r\n' >"$work/letter.txt"
  while IFS='|' read -r image expected_status reason detail; do
    expect_image_refused "$w/$image" "$other" "$expected_status" "$reason"
    expect_err "vemtra-update: --image: $reason"
    [ -z "$detail" ] || expect_err "$detail"
    (run --station --port "$other" --image "$w/$image"; exit "$status") &
    bg_pid=$!
    wait_for 60 sh -c "! kill -0 $bg_pid 2>/dev/null" || fail "the station was armed ($image)"
    wait "$bg_pid"; status=$?; bg_pid=
    expect_status "$expected_status"
    expect_err "vemtra-update: --image: $reason"
    ! grep -q 'Station armed' "$work/out" || fail "the station was armed ($image)"
  done <<EOF
bad line.txt|43|Aborted because conversion error at line  11 !|Image line 11 is line 20 of the file "$w/bad line.txt".
bad sum.txt|43|Aborted because conversion error at line  3 !|Image line 3 is line 12 of the file "$w/bad sum.txt".
no end.txt|42|Aborted because last line is wrong !|The last image line, line 510 of the file "$w/no end.txt", is not the end record :00000001FF.
bootloader 5.txt|1|the header of "$w/bootloader 5.txt" names the bootloader kind '5' (line 1), which no logger has: a logger's bootloader is of kind 2 or 3|
empty.txt|1|"$w/empty.txt" is not a firmware image file: it is empty|
letter.txt|1|"$w/letter.txt" is not a firmware image file: it does not begin with the header line "bootloader=..."|
EOF
  ;;
logger-not-ready)
  run_sim "--exception" --port @PORT@ --yes
  expect_status 41
  expect_err "Aborted because the logger is not ready!"
  expect_report "Aborted because the logger is not ready!"
  ;;
port-missing)
  if [ -n "$prefix" ]; then port=COM97; else port=$work/none; fi
  run --port "$port" --yes
  expect_status 10
  expect_err "Aborted because serial port \"$port\" is not ready!"
  expect_err_part "Reason: "
  [ -n "$prefix" ] || expect_err "Reason: No such file or directory. Check the cable; vemtra-update --list-ports shows the ports present."
  # Windows: the name matches no port; the ports there are are listed.
  [ -z "$prefix" ] || tr -d '\r' <"$work/err" |
    grep -qE "^Reason: .+\. There is no port $port(; the ports there are: COM[0-9]+(, COM[0-9]+)*\.|, nor any other serial port\.)$" ||
    fail "no list of the ports there are"
  ;;
repeat-limit)
  run_sim "--silent" --port @PORT@ --yes --max-repeats 1
  expect_status 30
  [ "$(grep -c 'Start at serial port' "$work/out")" -eq 2 ] || fail "expected one repeat"
  expect_report "Repeat update because communication error!"
  expect_err "Aborted after 1 repeat because communication error!"
  ;;
cancel)
  cancel_when "--silent" 'Repeat update because communication error!' --port @PORT@ --yes
  expect_status 20
  expect_err "Process cancelled!"
  expect_report "Process cancelled!"
  ;;
cancel-after-vector-table)
  # Ctrl+C once the vector table has gone out (here during a format that does not finish): the
  # run ends cancelled, and the report says that the new firmware is complete.
  cancel_when "--format-never" '-> Format\.\.$' --port @PORT@ --yes --format
  expect_status 20
  expect_err "Process cancelled!"
  expect_report "Vector table is programmed."
  expect_report "The vector table was programmed before the cancel: the logger holds the new firmware."
  ;;
read-info-only)
  internal_mode
  run_sim "" --port @PORT@ --read-info-only
  expect_status 70
  expect_err "Only read update info!"
  expect_report "Check VEMTRA V1.08, A9b, BL3.0"   # it stops once the image has matched
  ;;
several-one-missing)
  # Two ports, one missing: it fails on its own with the system's reason, the other is updated.
  if [ -n "$prefix" ]; then missing=COM97; else missing=$work/none; fi
  run_sim "" --port @PORT@ --port "$missing" --yes
  expect_status 1
  out=$(tr -d '\r' <"$work/out")
  grep -qE '^Summary: 1 of 2 loggers updated in [0-9]+:[0-5][0-9]$' <<<"$out" || fail "summary head"
  grep -qE " +success +0 +[0-9]+:[0-5][0-9]  Update VEMTRA V1\.08 succesfully completed\.$" <<<"$out" ||
    fail "no success row"
  grep -qF "failed       10" <<<"$out" || fail "no row with code 10"
  grep -qF "Aborted because serial port \"$missing\" is not ready!" <<<"$out" || fail "no port message"
  grep -qE '^ +Reason: .+\.$' <<<"$out" || fail "no reason"
  [ -n "$prefix" ] || grep -qE '^ +Reason: No such file or directory\. Check the cable; ' <<<"$out" || fail "reason text"
  expect_err "[$missing] Aborted because serial port \"$missing\" is not ready!"
  ;;
port-held)
  # A program that holds the port open without locking it (cat, which would take the logger's
  # answers): code 10 at once, naming it, in the text and in --json. Linux: the lookup is of /proc.
  W=$work bash "$tools/with-sim.sh" --sim "$sim" --sim-args "" -- bash -c '
    cat <"$VEMTRA_SIM_PORT" >/dev/null & holder=$!
    echo $holder >"$W/holder"; echo "$VEMTRA_SIM_PORT" >"$W/port"
    for _ in $(seq 600); do
      [ "$(readlink /proc/$holder/fd/0)" = "$VEMTRA_SIM_PORT" ] && break; sleep 0.05
    done
    timeout 120 "$@" --port "$VEMTRA_SIM_PORT" --yes --max-repeats 1 >"$W/out" 2>"$W/err"
    echo $? >"$W/status"
    timeout 120 "$@" --port "$VEMTRA_SIM_PORT" --yes --max-repeats 1 --json >"$W/json" 2>/dev/null
    kill $holder' held "$update" </dev/null
  status=$(cat "$work/status") holder=$(cat "$work/holder") port=$(cat "$work/port")
  expect_status 10
  expect_err "Aborted because serial port \"$port\" is not ready!"
  expect_err "Reason: Device or resource busy. It is open in cat (pid $holder): close it, then try again."
  grep -qF "\"port_error\":{\"cause\":\"busy\",\"holders\":[{\"pid\":$holder,\"name\":\"cat\"}]," \
    "$work/json" || fail "no holder in the result object: $(tail -n1 "$work/json")"
  # Held (locked) by another account's process, which this user cannot see: said so. Needs root
  # for the other account.
  if [ "$(id -u)" = 0 ]; then
    W=$work bash "$tools/with-sim.sh" --sim "$sim" --sim-args "" -- bash -c '
      chmod 666 "$VEMTRA_SIM_PORT"; echo "$VEMTRA_SIM_PORT" >"$W/port"
      flock -o "$VEMTRA_SIM_PORT" sleep 600 & holder=$!
      for _ in $(seq 600); do flock -n "$VEMTRA_SIM_PORT" true || break; sleep 0.05; done
      timeout 120 setpriv --reuid=nobody --regid=nogroup --clear-groups "$@" \
        --port "$VEMTRA_SIM_PORT" --yes --max-repeats 1 >"$W/out" 2>"$W/err"
      echo $? >"$W/status"; pkill -P $holder; kill $holder' hidden "$update" </dev/null
    status=$(cat "$work/status") port=$(cat "$work/port")
    expect_status 10
    expect_err "Reason: Device or resource busy. It is held by a process this user cannot see (often ModemManager or brltty): sudo fuser -v $port names it."
  fi
  ;;
port-permission)
  # A device whose group may open it, which the user is not in: the group named and how to join
  # it. A device of group root: a udev rule that gives another group access, never the advice to
  # join root. As root (who may open anything) the program runs as nobody on a pty only its owner
  # and group may use, of group dialout and then root; as an ordinary user on its own pty, of the
  # group devpts gives it, with no access for the owner.
  if [ "$(id -u)" = 0 ]; then
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups) mode=660 user=nobody groups="dialout root"
  else
    as=() mode=060 user=$(id -un) groups=.
  fi
  W=$work G=$groups bash "$tools/with-sim.sh" --sim "$sim" --sim-args "" -- bash -c '
    chmod "$0" "$VEMTRA_SIM_PORT" || exit 1
    echo "$VEMTRA_SIM_PORT" >"$W/port"
    for g in $G; do
      [ "$g" = . ] || chgrp "$g" "$VEMTRA_SIM_PORT" || exit 1
      stat -c %G "$VEMTRA_SIM_PORT" >"$W/group.$g"
      "$@" --port "$VEMTRA_SIM_PORT" --yes >"$W/out.$g" 2>"$W/err.$g"; echo $? >"$W/status.$g"
      "$@" --port "$VEMTRA_SIM_PORT" --yes --json >"$W/json.$g" 2>/dev/null
    done; exit 0' "$mode" "${as[@]}" "$update" </dev/null || fail "the pty's group or mode could not be set"
  port=$(cat "$work/port")
  for g in $groups; do
    status=$(cat "$work/status.$g") group=$(cat "$work/group.$g")
    cp "$work/out.$g" "$work/out"; cp "$work/err.$g" "$work/err"
    if [ "$group" != root ] && [ -z "${as[*]}" ] && id -Gn | tr ' ' '\n' | grep -qxF "$group"; then
      echo "skipped: the pty's group ($group) is one of this user's (devpts without gid=5)"
      continue
    fi
    expect_status 10
    ! grep -qF 'usermod -aG root' "$work/err" || fail "the hint advises joining group root"
    if [ "$group" = root ]; then
      # A pty has no USB ids: the rule holds placeholders for them.
      who="Only its owner 'root' and group 'root'" mode_text="mode 0$mode"
      [ -n "${as[*]}" ] || who="Only group 'root'" mode_text="owner '$user', mode 0$mode"
      expect_err "Reason: Permission denied. $who, which no user should join, may open $port ($mode_text): a udev rule gives a group access, e.g. this line in /etc/udev/rules.d/70-vemtra.rules: SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"<vendor id>\", ATTRS{idProduct}==\"<product id>\", GROUP=\"dialout\", MODE=\"0660\" (lsusb shows the ids); then plug it in again, with user '$user' in group 'dialout'."
    else
      expect_err "Reason: Permission denied. $port belongs to group '$group', which user '$user' is not in: sudo usermod -aG $group $user, then log out and in again."
    fi
    grep -qF "\"port_error\":{\"cause\":\"permission\",\"user\":\"$user\",\"group\":\"$group\",\"user_in_group\":false,\"session_in_group\":false," \
      "$work/json.$g" || fail "no permission fields in the result object: $(tail -n1 "$work/json.$g")"
  done
  ;;
usage)
  run --port x
  expect_status 2
  expect_err_part "no terminal to answer on; give --yes"
  run --port x --port y
  expect_status 2
  expect_err_part "no terminal to answer on; give --yes"
  # Two names of one port.
  if [ -n "$prefix" ]; then
    device='\\.\com3'
    run --port COM3 --port "$device" --yes
    expect_status 2
    expect_err_part "--port 'COM3' and --port '$device' name the same port"
  else
    ln -s /dev/null "$work/by-id"
    run --port /dev/zero --port "$work/by-id" --port /dev/null --yes
    expect_status 2
    expect_err_part "--port '$work/by-id' and --port '/dev/null' name the same port"
  fi
  run --port x --json --child --port y
  expect_status 2
  expect_err_part "--child takes exactly one --port"
  run --port x --yes --image fw.txt
  expect_status 2
  expect_err_part "--image is available in internal mode only"
  run --max-repeats many
  expect_status 2
  run --max-repeats 1000000000
  expect_status 2
  expect_err_part "from 0 to 999999999, not '1000000000'"
  # A trace file that cannot be written: the system's reason, with one port and with several.
  for ports in "x" "x y"; do
    args=()
    for p in $ports; do args+=(--port "$p"); done
    run "${args[@]}" --yes --trace "${prefix:+Z:}$work/no folder/t.txt"
    expect_status 2
    expect_err_part "cannot write the trace file '"
    expect_err_part "': No such file or directory"
  done
  run --bogus
  expect_status 2
  expect_err_part "unknown option '--bogus'"
  run --version
  expect_status 0
  # The title as the window shows it, then the version with the same release date.
  tr -d '\r' <"$work/out" | sed -n 1p | grep -qx "VEMTRA Firmware Update v2019-05-28" || fail "title line"
  tr -d '\r' <"$work/out" | sed -n 2p | grep -qxE "vemtra-update [0-9]+\.[0-9]+\.[0-9]+(-standin)? \(2019-05-28\)" ||
    fail "version line"
  # The embedded image, and the SHA-256 that sha256sum gives for the file it was built from.
  image=${VEMTRA_EMBEDDED_IMAGE_FILE:?the embedded image file}
  [ "$(tr -d '\r' <"$work/out" | sed -n 3p)" = "Embedded image: VEMTRA V1.08 from $(basename "$image"), SHA-256 $(sha256sum <"$image" | cut -d' ' -f1)" ] ||
    fail "embedded image line"
  [ "$(tr -d '\r' <"$work/out" | wc -l)" -eq 3 ] || fail "more than three lines"
  if [ -z "$prefix" ]; then
    internal_mode
    run --port "$work/none" --image "$tools/../firmware/images/VEMTRA_V1_08_PF16_PR18_BL3_0_standin.txt" \
      --no-class-check
    expect_status 10   # accepted in internal mode; the port is missing
  fi
  ;;
stopped-at-once)
  # A second Ctrl+C ends at once, also while the port is open (the 2.5 s after the vector table,
  # when no exchange checks for a cancel); the port is left as it was found: not exclusive, so
  # the next user who is not root can open it. One port, then two through their processes.
  excl() { python3 -c 'import fcntl,os,struct,sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
print(struct.unpack("i", fcntl.ioctl(fd, 0x80045440, struct.pack("i", 0)))[0])' "$1"; }  # TIOCGEXCL
  export -f excl wait_for
  # The immediate end leaves the worker's thread unjoined on purpose; ThreadSanitizer's build
  # would report that as a leak and change the exit status.
  export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}report_thread_leaks=0"
  inner='env --default-signal=INT "$@" >"$W/out" 2>"$W/err" & p=$!
    wait_for 60 sh -c "[ \$(grep -c \"Vector table is programmed\" \"$W/out\") -ge $N ]"
    kill -INT $p; sleep 0.1; kill -INT $p; wait $p; echo $? >"$W/status"
    for port in "${@:2}"; do [ "${port#/dev/}" = "$port" ] || excl "$port"; done >"$W/excl"'
  W=$work N=1 bash "$tools/with-sim.sh" --sim "$sim" --sim-args "" -- bash -c "$inner" inner \
    "$update" --port @PORT@ --yes </dev/null
  status=$(cat "$work/status")
  expect_status 130
  [ "$(cat "$work/excl")" = 0 ] || fail "the port was left exclusive"
  W=$work N=2 bash "$tools/with-sim.sh" --sim "$sim" --sim-args "" --sim-args "" -- \
    bash -c "$inner" inner "$update" --port @PORT1@ --port @PORT2@ --yes </dev/null
  status=$(cat "$work/status")
  expect_status 130
  [ "$(tr -d '\n' <"$work/excl")" = 00 ] || fail "a port was left exclusive: $(cat "$work/excl")"
  # Each run was stopped at once, or (on a loaded machine, when its window had passed) cancelled
  # at its next exchange; at least one was stopped at once and says so.
  [ "$(grep -cE ' (stopped +- +[0-9:]+  Stopped at once: the update did not finish\.|cancelled +20 +[0-9:]+  Process cancelled!)$' "$work/out")" = 2 ] ||
    fail "a run was neither stopped at once nor cancelled"
  grep -qE ' stopped +- +[0-9:]+  Stopped at once: the update did not finish\.$' "$work/out" ||
    fail "no run reported as stopped at once"
  ;;
terminate)
  # SIGTERM and SIGHUP (a closed terminal) act as the first Ctrl+C: cancelled at the next
  # exchange, exit 20; in the parent of several ports too, which passes the cancel on.
  for sig in TERM HUP; do
    for n in 1 2; do
      start_repeating "$n"
      kill -$sig "$pid"
      end_of_run "SIG$sig"
      expect_status 20
      [ "$(grep -c 'Process cancelled!' "$work/err")" = "$n" ] ||
        fail "SIG$sig: not cancelled in every run"
    done
  done
  ;;
ignored-signals)
  # Started with SIGHUP and SIGINT ignored (nohup, a script's background job), the run keeps them
  # ignored, with one port and with several: the logger that never answers is still being
  # repeated after both came. SIGTERM then cancels as the first Ctrl+C does.
  signals=--ignore-signal=HUP,INT
  for n in 1 2; do
    start_repeating "$n"
    kill -HUP "$pid" && kill -INT "$pid" || fail "no process to signal"
    seen=$(grep -c 'Repeat update because' "$work/out")
    wait_for 60 sh -c "[ \$(grep -c 'Repeat update because' '$work/out') -ge $((seen + n)) ]" ||
      fail "SIGHUP or SIGINT stopped the repeats ($n port(s))"
    kill -0 "$pid" 2>/dev/null && ! grep -q 'Process cancelled!\|Cancelling' "$work/err" ||
      fail "SIGHUP or SIGINT cancelled the run ($n port(s))"
    kill -TERM "$pid"
    end_of_run SIGTERM
    expect_status 20
    [ "$(grep -c 'Process cancelled!' "$work/err")" = "$n" ] || fail "SIGTERM: not cancelled in every run"
  done
  ;;
several-terminal)
  # Several ports on a terminal (script gives them one): the progress board is drawn with cursor
  # codes; with TERM=dumb or no TERM none is sent.
  with_sim "" --port @PORT1@ --port @PORT2@ --yes
  cmdline=("${cmdline[@]:0:6}" --sim-args "" "${cmdline[@]:6}")
  for term in xterm dumb ""; do
    if [ -n "$term" ]; then terminal=(env TERM="$term"); else terminal=(env -u TERM); fi
    "${terminal[@]}" script -qec "$(printf '%q ' "${cmdline[@]}")" "$work/screen" </dev/null >/dev/null
    status=$?
    expect_status 0
    codes=$(grep -c $'\x1b\\[' "$work/screen")
    if [ "$term" = xterm ]; then
      [ "$codes" -gt 0 ] || fail "TERM=xterm: no progress board drawn"
    else
      [ "$codes" = 0 ] || fail "TERM=${term:-(none)}: $codes lines with cursor codes"
    fi
  done
  ;;
closed-streams)
  # Closed stdout and stderr are not taken by the port: nothing of the report reaches the logger.
  with_sim "" --port @PORT@ --yes
  cmdline=("${cmdline[@]:0:6}" --keep "$work/sim" "${cmdline[@]:6}")
  for streams in '>&-' '2>&-' '>&- 2>&-'; do
    eval '"${cmdline[@]}" </dev/null >"$work/out" 2>"$work/err" '"$streams"
    status=$?
    expect_status 0
    ! grep -q 'RX?' "$work/sim/trace.txt" || fail "$streams: the logger received other bytes"
  done
  ;;
broken-pipe)
  # A reader that goes away (| head) ends the report, not the update: its final message on
  # stderr, the run's own exit status. One port and two.
  for n in 1 2; do
    ports=(--port @PORT@)
    [ "$n" = 1 ] || ports=(--port @PORT1@ --port @PORT2@)
    with_sim "" "${ports[@]}" --yes
    [ "$n" = 1 ] || cmdline=("${cmdline[@]:0:6}" --sim-args "" "${cmdline[@]:6}")
    "${cmdline[@]}" </dev/null 2>"$work/err" | head -n 3 >"$work/out"
    status=${PIPESTATUS[0]}
    expect_status 0
    [ "$(grep -c 'Update VEMTRA V1.08 succesfully completed.' "$work/err")" = "$n" ] ||
      fail "not every run completed"
  done
  ;;
write-errors)
  # A trace or report that could not be written whole is said at the end, and the exit status
  # of a run that succeeded says so (74).
  run_sim "" --port @PORT@ --yes --trace /dev/full
  expect_status 74
  expect_err "Update VEMTRA V1.08 succesfully completed."
  expect_err "vemtra-update: the trace file '/dev/full' could not be written whole: No space left on device"
  with_sim "" --port @PORT@ --yes --json
  "${cmdline[@]}" </dev/null >/dev/full 2>"$work/err"
  status=$?
  expect_status 74
  expect_err "vemtra-update: the report could not be written whole: No space left on device"
  ;;
*)
  echo "unknown scenario $scenario"; exit 2 ;;
esac
echo "ok: $scenario"
