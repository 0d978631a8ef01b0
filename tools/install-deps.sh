#!/bin/bash
# Installs the Debian 12 packages the build and the tests need, only those that are missing.
# Runs apt-get as root, or through sudo when not root.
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
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
