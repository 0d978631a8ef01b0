# shellcheck shell=bash
# Sourced by scripts that run the Windows build on a simulator's pty under Wine.
#
# modem_lines_preload PREFIX: builds the modem-line fixture tests/wine/fake_modem_lines.c (a pty
#   has no modem lines, which Wine's serial calls need) for 64- and 32-bit Wine, beside the prefix
#   in fake-modem-lines/, once and under a lock; sets modem_preload to the LD_PRELOAD entry that
#   loads the build of each ABI (ld.so expands $LIB to lib/x86_64-linux-gnu or lib/i386-linux-gnu,
#   so the 64-bit Wine and the 32-bit one under qemu-i386 each load their own). Returns 1, with a
#   message, when it cannot be built (cc -m32 needs gcc-multilib).
modem_lines_preload() {
  local fixture src
  fixture=$(dirname "$1")/fake-modem-lines
  src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/wine/fake_modem_lines.c
  (
    flock 9
    for abi in x86_64-linux-gnu:-m64 i386-linux-gnu:-m32; do
      so=$fixture/lib/${abi%%:*}/vemtra-fake-modem-lines.so
      if [ ! -f "$so" ] || [ "$src" -nt "$so" ]; then
        mkdir -p "$(dirname "$so")"
        cc "${abi#*:}" -shared -fPIC -O2 -o "$so.tmp" "$src" -ldl && mv "$so.tmp" "$so" || exit 1
      fi
    done
  ) 9>"$fixture.lock" || {
    echo "cannot build the modem-line fixture in $fixture (cc -m32 needs gcc-multilib)" >&2
    return 1
  }
  # shellcheck disable=SC2034  # read by the sourcing script
  modem_preload="$fixture/\$LIB/vemtra-fake-modem-lines.so"
}
