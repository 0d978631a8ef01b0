#!/bin/bash
# Checks the release command as a user meets its output: refuses the stand-in, then makes a trial
# release (--allow-standin --allow-dev-code) and checks
#   (a) the .deb: lintian without errors, installed into a scratch root (dpkg -x): the installed
#       vemtra-update --version, and one update of the installed simulator by the installed program;
#   (b) the zip: unpacked, checksums verified, both programs 32-bit, importing system DLLs only,
#       carrying the version resource; with the 32-bit runtime (tools/win32-runtime.sh), the
#       unpacked vemtra-update.exe updates the simulated logger through a COM port and the
#       unpacked VemtraUpdate.exe starts and closes on a virtual display.
# Usage: tests/release/check_release.sh [--make-only | --made] [WORKDIR]
#   (default build/release-check; emptied first). The two halves can run apart, the making (its
#   refusals and the trial release, mostly building) while other work runs:
#   --make-only  the refusals and the trial release, into WORKDIR
#   --made       the checks of the trial release that --make-only left in WORKDIR
# Exits non-zero at the first failed check. Every process it starts is stopped before it ends.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=$root/tools
. "$root/tests/support/wait.sh"
mode=all
case ${1:-} in --make-only) mode="make"; shift ;; --made) mode="check"; shift ;; esac
work=$(realpath -m "${1:-$root/build/release-check}")
standin=$root/firmware/images/VEMTRA_V1_08_PF16_PR18_BL3_0_standin.txt
title="VEMTRA Firmware Update v2019-05-28"

# shellcheck source=../../tools/xvfb.sh
. "$tools/xvfb.sh"
trap stop_display EXIT

fail() { echo "FAIL: $*"; exit 1; }
ok() { echo "ok: $*"; }

dist=$work/dist
if [ $mode != check ]; then
rm -rf "$work"
mkdir -p "$work"

# --- no stand-in by mistake: refused before anything is built, also as a renamed copy
cp "$standin" "$work/VEMTRA_V1_08_PF16_PR18_BL3_0.txt"
for image in "" "$work/VEMTRA_V1_08_PF16_PR18_BL3_0.txt"; do
  VEMTRA_EMBEDDED_IMAGE=$image "$tools/release.sh" --out "$work/refused" --build "$work/refused-build" \
    >"$work/refused.out" 2>&1
  status=$?
  [ $status -eq 1 ] || { cat "$work/refused.out"; fail "release without --allow-standin: exit $status, expected 1"; }
  grep -q "VEMTRA_EMBEDDED_IMAGE=/path/to/" "$work/refused.out" || { cat "$work/refused.out"; fail "the refusal does not say how to name the image"; }
  [ ! -e "$work/refused" ] && [ ! -e "$work/refused-build" ] || fail "the refused release built something"
done
ok "the stand-in is refused without --allow-standin"

# --- the trial release
env -u VEMTRA_EMBEDDED_IMAGE -u VEMTRA_INTERNAL_CODE "$tools/release.sh" --allow-standin --allow-dev-code \
  --out "$dist" --build "$work/build" \
  >"$work/release.out" 2>&1 || { tail -40 "$work/release.out"; fail "the trial release failed"; }
touch "$work/made"
[ $mode = make ] && { ok "trial release made in $dist"; exit 0; }
fi
[ -e "$work/made" ] || fail "no trial release in $work (tests/release/check_release.sh --make-only makes it)"
# shellcheck source=/dev/null  # written by the build
. "$work/build/linux/version.env"
version=$VEMTRA_VERSION
[[ $version == *-standin-devcode ]] || fail "trial version $version lacks -standin-devcode"
deb_version=${version//-/\~}
expected=("VemtraUpdate-$version-win32.zip" "VemtraUpdate-$version-win32-debug.zip"
          "vemtra-update_${deb_version}_amd64.deb" "vemtra-update_${deb_version}_amd64-debug.tar.xz")
[ "$(cd "$dist" && printf '%s\n' * | sort)" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
  fail "dist holds $(cd "$dist" && echo *), expected ${expected[*]}"
for f in "$dist"/*; do [[ $(basename "$f") == *standin*devcode* ]] || fail "$f lacks standin and devcode in its name"; done
[ -e "$dist/.vemtra-release" ] || fail "the output folder lacks the marker of a release run"
ok "trial release $version: ${expected[*]}"

# Succeeds when the ELF or PE file $2 has the section $3 (objdump $1).
has_section() { "$1" -h "$2" | grep -E " $3 " >/dev/null; }   # all read: no SIGPIPE under pipefail

# --- (a) the Debian package
deb=$dist/${expected[2]}
lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1
status=$?
sed 's/^/  lintian: /' "$work/lintian.txt"
[ $status -eq 0 ] || fail "lintian reports errors"
[ "$(dpkg-deb -f "$deb" Version)" = "$deb_version" ] || fail "package version"
dpkg-deb -f "$deb" Description | grep "dialout" >/dev/null || fail "the description lacks the dialout note"
dpkg-deb -f "$deb" Depends | grep "libc6" >/dev/null || fail "the package depends on nothing"
sysroot=$work/sysroot
dpkg -x "$deb" "$sysroot" || fail "dpkg -x"
for f in usr/bin/vemtra-update usr/bin/vemtra-logger-sim \
         usr/share/man/man1/vemtra-update.1.gz usr/share/man/man1/vemtra-logger-sim.1.gz \
         usr/share/bash-completion/completions/vemtra-update usr/share/doc/vemtra-update/copyright; do
  [ -s "$sysroot/$f" ] || fail "the package lacks $f"
done
for page in vemtra-update:max-repeats vemtra-logger-sim:start-in-bootloader; do
  zcat "$sysroot/usr/share/man/man1/${page%%:*}.1.gz" | sed 's/\\-/-/g' >"$work/page.1"   # roff writes - as \-
  grep -q "^\.SH SYNOPSIS" "$work/page.1" && grep -qF -- "--${page#*:}" "$work/page.1" ||
    fail "the manual page of ${page%%:*} lacks its synopsis or the option --${page#*:}"
done
# The completion: loaded by bash, it offers the options.
PATH=$sysroot/usr/bin:$PATH bash -c '. "$1"; COMP_WORDS=(vemtra-update --ma); COMP_CWORD=1; _vemtra_update
  [ "${COMPREPLY[*]}" = "--max-repeats" ]' _ "$sysroot/usr/share/bash-completion/completions/vemtra-update" ||
  fail "bash completion of vemtra-update"
PATH=$sysroot/usr/bin:$PATH bash -c '. "$1"; COMP_WORDS=(vemtra-logger-sim --start-in); COMP_CWORD=1; _vemtra_logger_sim
  [ "${COMPREPLY[*]}" = "--start-in-bootloader" ]' _ "$sysroot/usr/share/bash-completion/completions/vemtra-logger-sim" ||
  fail "bash completion of vemtra-logger-sim"
# Stripped, with the debug information in the debug archive.
tar -C "$work" -xJf "$dist/${expected[3]}" || fail "debug archive"
for exe in vemtra-update vemtra-logger-sim; do
  has_section objdump "$sysroot/usr/bin/$exe" .debug_info && fail "$exe is not stripped"
  has_section objdump "$sysroot/usr/bin/$exe" .gnu_debuglink || fail "$exe has no debug link"
  has_section objdump "$work/vemtra-update_${deb_version}_amd64-debug/$exe.debug" .debug_info ||
    fail "$exe.debug holds no debug information"
done
"$sysroot/usr/bin/vemtra-update" --version >"$work/version.out" || fail "installed vemtra-update --version"
# The title, the version, and the embedded image with the SHA-256 that sha256sum gives its file.
[ "$(cat "$work/version.out")" = "$(printf '%s\nvemtra-update %s (%s)\nEmbedded image: VEMTRA V1.08 from %s, SHA-256 %s' \
      "$title" "$version" "$VEMTRA_RELEASE_DATE" "$(basename "$standin")" "$(sha256sum <"$standin" | cut -d' ' -f1)")" ] ||
  { cat "$work/version.out"; fail "installed vemtra-update --version"; }
XDG_CONFIG_HOME=$work/config "$tools/with-sim.sh" --sim "$sysroot/usr/bin/vemtra-logger-sim" --sim-args "" -- \
  "$sysroot/usr/bin/vemtra-update" --port @PORT@ --yes </dev/null >"$work/deb-update.out" 2>"$work/deb-update.err"
status=$?
[ $status -eq 0 ] && [ "$(cat "$work/deb-update.err")" = "Update VEMTRA V1.08 succesfully completed." ] ||
  { cat "$work/deb-update.err"; fail "update by the installed programs: exit $status"; }
ok "(a) the .deb: lintian clean of errors, installed --version, an update of the installed simulator"

# --- (b) the Windows download
unzip -oq "$dist/${expected[0]}" -d "$work/win" || fail "unzip"
win=$work/win/VemtraUpdate-$version-win32
[ "$(cd "$win" && printf '%s\n' * | sort | tr '\n' ' ')" = "README.txt SHA256SUMS VemtraUpdate.exe vemtra-update.exe " ] ||
  fail "the zip's folder holds $(cd "$win" && echo *)"
(cd "$win" && sha256sum --quiet -c SHA256SUMS) || fail "checksums"
grep -q $'\r$' "$win/README.txt" && grep -qF "$version" "$win/README.txt" || fail "README.txt: CR LF lines with the version"
unzip -oq "$dist/${expected[1]}" -d "$work/win-debug" || fail "unzip debug"
for exe in VemtraUpdate.exe vemtra-update.exe; do
  i686-w64-mingw32-objdump -f "$win/$exe" | grep "file format pei-i386" >/dev/null || fail "$exe is not 32-bit"
  bash "$tools/check-imports.sh" i686-w64-mingw32-objdump "$win/$exe" || fail "$exe imports"
  has_section i686-w64-mingw32-objdump "$win/$exe" .debug_info && fail "$exe is not stripped"
  has_section i686-w64-mingw32-objdump "$work/win-debug/VemtraUpdate-$version-win32-debug/$exe.debug" .debug_info ||
    fail "$exe.debug holds no debug information"
done
# The version resource of each program, read back from the executable.
for exe in VemtraUpdate.exe vemtra-update.exe; do
  i686-w64-mingw32-windres -i "$win/$exe" -O rc -o "$work/$exe.rc" || fail "windres $exe"
  # FILEVERSION 1, 0, 0, 0 read as 1.0.0 beside the strings
  sed 's/FILEVERSION \([0-9]*\), *\([0-9]*\), *\([0-9]*\), *0$/FILEVERSION \1.\2.\3/' "$work/$exe.rc" >"$work/$exe.txt"
  for want in "FILEVERSION ${version%%-*}" "\"FileVersion\", \"$version\"" \
              "\"ProductVersion\", \"$version ($VEMTRA_RELEASE_DATE)\"" "\"OriginalFilename\", \"$exe\""; do
    grep -qF "$want" "$work/$exe.txt" ||
      { sed -n '/VERSIONINFO/,$p' "$work/$exe.rc"; fail "$exe's version resource lacks: $want"; }
  done
done
ok "(b) the zip: checksums, 32-bit, system DLLs only, stripped, version resource"

# --- (b) the unpacked 32-bit programs, run under the 32-bit Wine (emulated)
loader=$("$tools/win32-runtime.sh" | tail -n1) || fail "the 32-bit Windows runtime could not be set up (message above)"
prefix=$work/wineprefix
echo "$loader" >"$prefix.loader"   # tools/wine-run and with-wine.sh run this prefix's programs with it
if [ -z "${DISPLAY:-}" ]; then
  start_display "$work/xvfb.log" || fail "Xvfb did not start"
fi

# One update of the simulated logger (the package's simulator) through a COM port.
win_update() {
  XDG_CONFIG_HOME=$work/config "$tools/with-sim.sh" --prefix "$prefix" \
    --sim "$sysroot/usr/bin/vemtra-logger-sim" --sim-args "" -- \
    "$tools/wine-run" "$prefix" "$win/vemtra-update.exe" --port @PORT@ --yes \
    </dev/null >"$work/win-update.out" 2>"$work/win-update.err"
  local status=$?
  [ $status -eq 0 ] && [ "$(tr -d '\r' <"$work/win-update.err")" = "Update VEMTRA V1.08 succesfully completed." ] ||
    { cat "$work/win-update.out" "$work/win-update.err"; fail "update by the unpacked vemtra-update.exe: exit $status"; }
  grep -q 'Start at serial port "COM[0-9]*"' "$work/win-update.out" || fail "the update did not go through a COM port"
}

# The desktop program: started, its window found on the display, closed with Alt+F4 as a person
# would close it, and ended with exit status 0.
app_run() {
  "$tools/wine-run" "$prefix" "$win/VemtraUpdate.exe" >"$work/app.log" 2>&1 </dev/null &
  local pid=$! wid status
  # Runs in the bash -c below, which has no display of its own to stop.
  trap 'kill $pid 2>/dev/null' EXIT
  wait_for 120 xdotool search --onlyvisible --name "^$title\$" >"$work/app.wid" 2>/dev/null ||
    fail "no window titled $title"
  wid=$(head -n1 "$work/app.wid")
  kill -0 "$pid" 2>/dev/null || fail "VemtraUpdate.exe ended by itself"
  xdotool windowfocus --sync "$wid" && xdotool key --clearmodifiers alt+F4 || fail "xdotool"
  wait_for 60 sh -c "! kill -0 $pid 2>/dev/null" || fail "VemtraUpdate.exe did not end after Alt+F4"
  wait "$pid"; status=$?
  trap - EXIT
  [ $status -eq 0 ] || { cat "$work/app.log"; fail "VemtraUpdate.exe ended with status $status"; }
}

# Both under one persistent wineserver, which with-wine.sh stops at the end.
export tools prefix win work title sysroot
"$tools/with-wine.sh" "$prefix" bash -c "$(declare -f fail wait_for win_update app_run); win_update && app_run" ||
  fail "(b) the runs of the 32-bit programs"
ok "(b) the unpacked 32-bit programs: an update through a COM port; the desktop program started and closed"
echo "release checks passed"
