#!/bin/bash
# Installs the Debian 12 packages the build and the tests need, only those that are missing.
# Runs apt-get as root, or through sudo when not root. While another package install holds the
# package manager's lock (apt, dpkg, unattended-upgrades), it waits for it, saying so, up to
# VEMTRA_APT_LOCK_WAIT seconds (default 900), and then gives up naming the holder.
set -euo pipefail
packages=(
  cmake ninja-build g++ python3 git
  googletest libgtest-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 xvfb xauth imagemagick acl xdotool
  gcc-multilib
  help2man lintian dpkg-dev zip unzip xz-utils xdotool
  clang libclang-rt-14-dev
  nlohmann-json3-dev
  shellcheck
  dbus-daemon
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

limit=${VEMTRA_APT_LOCK_WAIT:-900}
[[ $limit =~ ^[0-9]+$ ]] || { echo "install-deps: VEMTRA_APT_LOCK_WAIT is not a number of seconds: $limit" >&2; exit 2; }
deadline=$((SECONDS + limit))
err=$(mktemp)
trap 'rm -f "$err"' EXIT
# Runs apt-get with these arguments; while it fails only because another process holds the
# package lock, tries again every few seconds until the deadline. apt-get's own wait
# (DPkg::Lock::Timeout) covers dpkg's lock during an install, not the package lists' lock of
# "apt-get update", hence the loop.
apt() {
  local said=0 status
  while :; do
    status=0
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get \
      -o DPkg::Lock::Timeout="$((deadline > SECONDS ? deadline - SECONDS : 0))" "$@" 2>"$err" || status=$?
    if [ $status -eq 0 ] || ! grep -qE 'Could not get lock|Unable to (acquire|lock)' "$err"; then
      cat "$err" >&2
      return $status
    fi
    if [ $SECONDS -ge $deadline ]; then
      cat "$err" >&2
      echo "install-deps: gave up after waiting ${limit} s for the package lock (above: who holds it);" \
           "run again when that install has finished, or set VEMTRA_APT_LOCK_WAIT" >&2
      return $status
    fi
    if [ $said = 0 ]; then
      echo "install-deps: another package install is running ($(grep -o 'held by process.*' "$err" | head -1 || true));" \
           "waiting for it, up to ${limit} s in all" >&2
      said=1
    fi
    sleep 3
  done
}
apt update -qq
apt install -y -qq "${missing[@]}"
