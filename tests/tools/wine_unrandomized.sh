#!/bin/bash
# Every Wine loader the tools start runs without address-space randomization (its personality has
# ADDR_NO_RANDOMIZE): the program tools/wine-run starts, a first boot of a prefix, and the boot of
# tools/with-wine.sh. Randomized, Debian's wine64 finds its heap on the page it needs at 0x7ffe0000
# about once in several thousand starts, and exits with status 1 without a word.
# A stand-in loader records its arguments and personality; the Wine server is /bin/true.
set -u
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vemtra-unrandomized.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/wine64" <<'LOADER'
#!/bin/sh
echo "$* $(cat /proc/self/personality)" >>"$(dirname "$0")/../calls"
[ "$1" = wineboot ] && touch "$WINEPREFIX/system.reg"
exit 0
LOADER
chmod +x "$work/bin/wine64"
export VEMTRA_WINE=$work/bin/wine64 VEMTRA_WINESERVER=/bin/true DISPLAY=:vemtra-test
failed=0
# The first run boots the new prefix, then starts the program; with-wine.sh boots it once more.
"$tools/wine-run" "$work/prefix" program.exe arg || { echo "FAIL: wine-run exited $?"; failed=1; }
"$tools/with-wine.sh" "$work/prefix" true || { echo "FAIL: with-wine.sh exited $?"; failed=1; }
expected=("wineboot -i" "program.exe arg" "wineboot -i")
mapfile -t calls <"$work/calls"
[ "${#calls[@]}" -eq 3 ] || { echo "FAIL: ${#calls[@]} loader starts, expected 3:"; printf '  %s\n' "${calls[@]}"; exit 1; }
for i in 0 1 2; do
  args=${calls[$i]% *} personality=${calls[$i]##* }
  [ "$args" = "${expected[$i]}" ] || { echo "FAIL: start $((i + 1)) was \"$args\", expected \"${expected[$i]}\""; failed=1; }
  if (( (16#$personality & 16#0040000) == 0 )); then
    echo "FAIL: \"$args\" ran with personality $personality, without ADDR_NO_RANDOMIZE (0x0040000)"; failed=1
  fi
done
[ $failed -eq 0 ] && echo "PASS: 3 loader starts, each without address randomization"
exit $failed
