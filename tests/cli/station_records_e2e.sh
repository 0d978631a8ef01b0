#!/bin/bash
# A station's records against what happened, over 22 units on four slots: five rounds of four
# loggers with mixed faults (read-back errors once and up to the limit, silent loggers, bad
# checksums, loggers unplugged mid-transfer, loggers that stay in their bootloader), the armed
# image file replaced and then deleted and the log rotated while the station runs, a unit
# cancelled by the Ctrl+C that stops the station, and one stopped at once by a second Ctrl+C in a
# second station on the same log. CHECKER reads the records as every reader does and compares
# each with its unit: outcome and code, repeats by cause (also against the repeat lines of the
# unit's trace), the vector table (also against the simulator's flash), the armed image's
# SHA-256 (what sha256sum prints for the file as it was armed).
# Usage: station_records_e2e.sh UPDATE_EXE SIM_EXE CHECKER INTERNAL_CODE IMAGE_FILE [WINEPREFIX]
set -u
update=$1 sim=$2 checker=$3 code=$4 image=$5 prefix=${6:-}
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
. "$(dirname "$0")/../support/wait.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/vemtra-records-e2e.XXXXXX")
. "$(dirname "$0")/station_slots.sh"

# Internal mode, for --image: a file of the user's settings here, a registry value under Wine.
export XDG_CONFIG_HOME=$work/config
intern() {
  if [ -n "$prefix" ]; then
    "$tools/wine-run" "$prefix" reg "$1" 'HKCU\Software\Zintara\Kelvo' /v intern "${@:2}" /f >/dev/null 2>&1
  else
    mkdir -p "$XDG_CONFIG_HOME/Zintara/Kelvo" && echo "$code" >"$XDG_CONFIG_HOME/Zintara/Kelvo/intern"
  fi
}
cleanup_intern() {
  [ -n "$prefix" ] && intern delete
  station_cleanup
}
trap cleanup_intern EXIT
if [ -n "$prefix" ]; then intern add /t REG_DWORD /d "$code"; else intern; fi

vector=':4003DF00'
# The armed image: a copy of IMAGE_FILE. Its replacement differs in its version and in one data
# line (checksum right), so that a logger programmed from it would show.
cp "$image" "$work/image.txt"
sha=$(sha256sum "$work/image.txt" | cut -d' ' -f1)
python3 - "$work/image.txt" "$work/replacement.txt" <<'PY'
import sys
lines = open(sys.argv[1], newline="").read().split("\n")
out, changed = [], None
for line in lines:
    end = "\r" if line.endswith("\r") else ""
    line = line.rstrip("\r")
    if line.startswith("kelvo_verL="):
        line = "kelvo_verL=9"
    if changed is None and line.startswith(":40") and line[7:9] == "00":
        data = bytearray.fromhex(line[1:-2])
        data[4] ^= 0xFF
        line = ":" + data.hex().upper() + "%02X" % (-sum(data) & 0xFF)
        changed = line
    out.append(line + end)
open(sys.argv[2], "w", newline="").write("\n".join(out))
open(sys.argv[2] + ".line", "w").write(changed + "\n")
PY
[ -s "$work/replacement.txt.line" ] || fail "no replacement image"
block=$(cut -c1-9 "$work/replacement.txt.line")  # the changed line's block, as the flash dump gives it

p1=$(slot_port 1) p2=$(slot_port 2) p3=$(slot_port 3) p4=$(slot_port 4)
"${wine[@]}" "$update" --station --port "$p1" --port "$p2" --port "$p3" --port "$p4" \
  --max-repeats 1 --image "$(program_path "$work/image.txt")" --log "$log" \
  --trace "$(program_path "$work/t.txt")" </dev/null >"$work/out" 2>"$work/err" &
station=$!
wait_for 60 grep -qs '^Ctrl+C stops' "$work/out" || fail "the station was not armed"
grep -qxF "Image: VEMTRA 1.08 ($(program_path "$work/image.txt")), SHA-256 $sha" <(tr -d '\r' <"$work/out") ||
  fail "the arming does not show the image file's SHA-256 $sha"

units=()  # PORT=OUTCOME:CODE:COMM:PROG:VT per unit, in the order plugged in per slot
passed=0 failed=0
# round NAME FLAGS | NAME FLAGS | ... : one logger on each slot at once, each to its result.
round() {
  local n=1 name spec flags i
  local -a names=()
  while [ $# -gt 0 ]; do
    name=$1 spec=$2 flags=$3
    shift 3
    # shellcheck disable=SC2086
    plug "$n" "$name" $flags
    names+=("$name")
    units+=("$(slot_port "$n")=$spec")
    case $spec in success:*) passed=$((passed + 1)) ;; *) failed=$((failed + 1)) ;; esac
    n=$((n + 1))
  done
  expect_err "^Pass $passed  Fail $failed  Total $((passed + failed))$"
  # Each slot must have seen its logger go before the next one is plugged in.
  local -a before=()
  for i in $(seq 1 $((n - 1))); do before+=("$(count_err "^$(slot_port "$i")  waiting \(last: ")"); done
  for i in "${names[@]}"; do unplug "$i"; done
  for i in $(seq 1 $((n - 1))); do
    wait_for 60 test "$(count_err "^$(slot_port "$i")  waiting \(last: ")" -gt "${before[$((i - 1))]}" ||
      fail "slot $i did not see its logger go"
  done
}

round r1healthy success:0:0:0:1 "" \
  r1echo success:0:0:1:1 "--wrong-echo 5" \
  r1silent failed:30:1:0:0 "--silent" \
  r1badsum failed:46:0:0:0 "--bad-checksum -1"
round r2echo2 failed:44:0:1:0 "--wrong-echo 5,2" \
  r2unplug failed:11:0:0:0 "--hang-up-after 100" \
  r2healthy success:0:0:0:1 "" \
  r2stay failed:45:0:0:1 "--stay-in-bootloader"
# The file replaced and the log rotated while the station runs.
cp "$work/replacement.txt" "$work/image.txt"
mv "$work/station.jsonl" "$work/station.jsonl.1"
round r3healthy success:0:0:0:1 "" \
  r3healthy2 success:0:0:0:1 "" \
  r3echo success:0:0:1:1 "--wrong-echo 3" \
  r3silent failed:30:1:0:0 "--silent"
rm -f "$work/image.txt"
round r4unplug failed:11:0:0:0 "--hang-up-after 50" \
  r4echo2 failed:44:0:1:0 "--wrong-echo 5,2" \
  r4healthy success:0:0:0:1 "" \
  r4healthy2 success:0:0:0:1 ""
round r5healthy success:0:0:0:1 "" \
  r5stay failed:45:0:0:1 "--stay-in-bootloader" \
  r5silent failed:30:1:0:0 "--silent" \
  r5healthy2 success:0:0:0:1 ""
[ "$(wc -l <"$work/station.jsonl.1")" -eq 8 ] || fail "the rotated log does not hold the 8 records before it"

# The Ctrl+C that stops the station cancels the unit at its next exchange (a logger that has gone
# silent after 30 lines: the next attempt).
plug 1 cancelled --silent-after 30
wait_for 120 bash -c "[ \$(grep -c 'RX :40' '$work/cancelled.trace') -ge 30 ]" ||
  fail "the logger got no 30 data lines"
kill -INT "$station"
station_ended "after Ctrl+C"
[ "$status" -eq 1 ] || fail "exit status $status after one Ctrl+C, expected 1"
units+=("$p1=cancelled:20:0:0:0")
unplug cancelled
wait_for 30 bash -c "! test -e '$(slot_link 1)'" || fail "the slot's link stayed"

# A second station on the same log: two Ctrl+C in the 2.5 s after the vector table, when no
# exchange looks for a cancel: the unit is stopped at once and writes its record all the same (on
# a machine so loaded that the window has passed, it is cancelled at its next exchange).
cp "$image" "$work/image.txt"
rm -f "$work/out" "$work/err"  # the first station's "Ctrl+C stops" must not count as the second's
"${wine[@]}" "$update" --station --port "$p1" --max-repeats 1 --image "$(program_path "$work/image.txt")" \
  --log "$log" --trace "$(program_path "$work/t.txt")" </dev/null >"$work/out" 2>"$work/err" &
station=$!
wait_for 60 grep -qs '^Ctrl+C stops' "$work/out" || fail "the second station was not armed"
plug 1 stopped
wait_for 120 grep -q "RX $vector" "$work/stopped.trace" || fail "the logger got no vector table"
kill -INT "$station"
sleep 0.1
kill -INT "$station"
station_ended "after two Ctrl+C"
[ "$status" -eq 130 ] || fail "exit status $status after two Ctrl+C, expected 130"
units+=("$p1=stopped/cancelled:-/20:0:0:1")
unplug stopped
wait_for 30 bash -c "! test -e '$(slot_link 1)'" || fail "the slot's link stayed"

# A station that only identifies (read info only) says so; an identified logger is a pass, left in
# its bootloader, nothing programmed; one Ctrl+C with no failure: exit 0.
rm -f "$work/out" "$work/err"
"${wine[@]}" "$update" --station --port "$p1" --read-info-only \
  --log "$(program_path "$work/identify.jsonl")" </dev/null >"$work/out" 2>"$work/err" &
station=$!
wait_for 60 grep -qs '^Ctrl+C stops' "$work/out" || fail "the identifying station was not armed"
grep -qF 'Station armed: every logger plugged in is identified (read info only) and left in its bootloader; nothing is programmed.' \
  "$work/out" || fail "the banner does not say that the station only identifies"
plug 1 identified
expect_err "^$p1  PASS Identified; the logger is left in its bootloader\.$"
kill -INT "$station"
station_ended "that identifies"
[ "$status" -eq 0 ] || fail "exit status $status of the identifying station, expected 0"
! grep -q 'RX :40' "$work/identified.trace" || fail "the identified logger was programmed"
"$checker" "$sha" "$work/identify.jsonl" -- "$p1=identified:70:0:0:0" || fail "the identification's record"
grep -qF '"left_in_bootloader":true' "$work/identify.jsonl" || fail "the record does not say the logger stays in its bootloader"
unplug identified

# Each unit's trace holds its report lines: the repeat lines the checker compares. The vector
# table in each simulator's flash is what the records must say; no logger got the replacement.
specs=()
for u in "${units[@]}"; do specs+=("$u"); done
for f in "$work"/*.hex; do
  name=$(basename "$f" .hex)
  if grep -q "^$vector" "$f"; then vt=1; else vt=0; fi
  case $name in
    *healthy*|*echo|*stay*|stopped) [ "$vt" = 1 ] || fail "$name: no vector table in its flash" ;;
    *) [ "$vt" = 0 ] || fail "$name: a vector table in its flash" ;;
  esac
  ! grep -qF "$(cat "$work/replacement.txt.line")" "$f" || fail "$name: programmed from the replaced file"
done
grep -q "^$block" "$work/r3healthy.hex" || fail "r3healthy: the armed image's block $block is not in its flash"
traces=("$work"/t-*.txt)
[ "${#traces[@]}" -eq 22 ] || fail "${#traces[@]} trace files for 22 units"

"$checker" "$sha" "$work/station.jsonl.1" "$work/station.jsonl" -- "${specs[@]}" || fail "the records"
# The repeat lines of the units' reports, all together, are the records' repeats.
comm=$(cat "${traces[@]}" | grep -c 'Repeat update because communication error!')
prog=$(cat "${traces[@]}" | grep -c 'Repeat because programming error!')
[ "$comm" -eq 3 ] && [ "$prog" -eq 4 ] || fail "the reports hold $comm and $prog repeat lines, expected 3 and 4"
echo "ok: station records"
