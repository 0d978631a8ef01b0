#!/bin/bash
# The release command: builds the release in fresh build folders and writes it to dist/:
#   VemtraUpdate-<version>-win32.zip        the 32-bit VemtraUpdate.exe and vemtra-update.exe,
#                                           README.txt and SHA256SUMS, in one folder
#   VemtraUpdate-<version>-win32-debug.zip  their debug information (*.debug)
#   vemtra-update_<version>_amd64.deb       vemtra-update and vemtra-logger-sim, manual pages,
#                                           bash completion
#   vemtra-update_<version>_amd64-debug.tar.xz  their debug information
# Executables are stripped; each names its .debug file in a debug link, which gdb follows when the
# .debug file lies beside the executable. In the .deb's version a "-" becomes "~" (sorts before).
#
# Usage: VEMTRA_EMBEDDED_IMAGE=/path/to/VEMTRA_V1_08_PF16_PR18_BL3_0.txt VEMTRA_INTERNAL_CODE=<n> \
#          tools/release.sh [options]
#   --allow-standin   a trial release with the stand-in image: refused otherwise; the version,
#                     and so every file name and --version, then carries "standin"
#   --allow-dev-code  a trial release with the published development access code (used when
#                     VEMTRA_INTERNAL_CODE is not set): refused otherwise; the version then
#                     carries "devcode"
#   --out DIR         write the artifacts to DIR instead of dist/. DIR is created, or used when
#                     it is empty or an earlier release run wrote it (it holds the marker file
#                     .vemtra-release); then its contents are replaced. Any other DIR is refused.
#   --build DIR       build in DIR/linux and DIR/win32 (default build/release), which are emptied
#                     first: DIR is taken on the same terms as --out's (its marker file is
#                     .vemtra-release-build)
# Environment: VEMTRA_EMBEDDED_IMAGE, the image file to embed (default: the stand-in);
#   VEMTRA_INTERNAL_CODE, the release's internal-mode access code.
# The version is the build's (cmake/Version.cmake). The last lines on stdout list the artifacts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
standin=$root/firmware/images/VEMTRA_V1_08_PF16_PR18_BL3_0_standin.txt
pkg=$root/packaging

allow_standin=0
allow_dev_code=0
out=$root/dist
build=$root/build/release
while [ $# -gt 0 ]; do
  case $1 in
    --allow-standin) allow_standin=1; shift ;;
    --allow-dev-code) allow_dev_code=1; shift ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --build) build=$(realpath -m "$2"); shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "release: unknown option $1" >&2; exit 2 ;;
  esac
done

die() { echo "release: $*" >&2; exit 1; }

# The artifacts' folder and the build folder: each a new one, an empty one, or one an earlier run
# made (its marker file), so that emptying it can never take files the release did not write.
# A build folder of a run before the marker holds only the two build trees of this source and
# their logs; it is taken too, and marked.
marker=.vemtra-release
build_marker=.vemtra-release-build
made_by_earlier_build() {   # folder
  local entry
  for entry in "$1"/* "$1"/.[!.]*; do
    [ -e "$entry" ] || continue
    case ${entry##*/} in
      linux|win32) grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$entry/CMakeCache.txt" 2>/dev/null || return 1 ;;
      linux.configure.log|win32.configure.log) ;;
      *) return 1 ;;
    esac
  done
}
check_folder() {   # option, folder, marker
  [ -e "$2" ] || return 0
  [ -d "$2" ] || die "refused: $1 $2 is not a folder"
  [ -e "$2/$3" ] || [ -z "$(ls -A "$2")" ] && return 0
  [ "$1" = --build ] && made_by_earlier_build "$2" && return 0
  {
    echo "release: refused: $2 holds files that no release run wrote, and the release"
    echo "  replaces the contents of its $1 folder. Name a new or an empty folder with $1."
  } >&2
  exit 1
}
check_folder --out "$out" "$marker"
check_folder --build "$build" "$build_marker"
case $out/ in "$build"/*) die "refused: --out $out lies in the build folder $build" ;; esac
case $build/ in "$out"/*) die "refused: --build $build lies in the output folder $out" ;; esac

# No stand-in by mistake: the image is compared by content, so a renamed copy is caught too.
image=${VEMTRA_EMBEDDED_IMAGE:-$standin}
[ -f "$image" ] || die "VEMTRA_EMBEDDED_IMAGE names no file: $image"
image=$(realpath "$image")
if cmp -s "$image" "$standin" && [ $allow_standin = 0 ]; then
  {
    echo "release: refused: the embedded image would be the stand-in, which is not firmware"
    echo "  (VEMTRA_EMBEDDED_IMAGE is ${VEMTRA_EMBEDDED_IMAGE:-not set}; the stand-in is the default)."
    echo "  Point VEMTRA_EMBEDDED_IMAGE at the real image file and run again:"
    echo "    VEMTRA_EMBEDDED_IMAGE=/path/to/VEMTRA_V1_08_PF16_PR18_BL3_0.txt tools/release.sh"
    echo "  For a trial release that says so in every name: tools/release.sh --allow-standin"
  } >&2
  exit 1
fi

# No published access code by mistake: the development code is printed in the README, so a
# release with it would let anyone switch on internal mode.
dev_code=$(sed -n 's/^set(VEMTRA_INTERNAL_CODE \([0-9]*\) CACHE.*/\1/p' "$root/session/CMakeLists.txt")
[ -n "$dev_code" ] || die "cannot find the development access code in session/CMakeLists.txt"
code=${VEMTRA_INTERNAL_CODE:-}
dev_code_used=0
if [ -z "$code" ] || { [[ $code =~ ^[0-9]+$ ]] && [ $((10#$code)) -eq $((10#$dev_code)) ]; }; then
  dev_code_used=1
  if [ $allow_dev_code = 0 ]; then
    {
      echo "release: refused: the release would have the published development access code"
      echo "  $dev_code, with which anyone can switch on internal mode"
      echo "  (VEMTRA_INTERNAL_CODE is ${VEMTRA_INTERNAL_CODE:-not set})."
      echo "  Set the release's own code and run again:"
      echo "    VEMTRA_INTERNAL_CODE=<n> tools/release.sh"
      echo "  For a trial release that says so in every name: tools/release.sh --allow-dev-code"
    } >&2
    exit 1
  fi
fi

for tool in cmake ninja i686-w64-mingw32-g++-posix help2man dpkg-deb dpkg-shlibdeps zip sha256sum xz; do
  command -v "$tool" >/dev/null || die "$tool is missing (tools/install-deps.sh installs it)"
done
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "release: warning: the work tree has uncommitted changes; they go into this build" >&2
fi
[ $dev_code_used = 0 ] ||
  echo "release: note: a trial release with the development access code" >&2

# File times in the artifacts: the last commit's, so that two builds of one commit are alike.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
export TZ=UTC

# --- build: the programs only, no tests, optimised with debug information (to be split off)
configure() {   # preset, folder
  rm -rf "$2"
  cmake --preset "$1" -B "$2" -DVEMTRA_EMBEDDED_IMAGE="$image" \
    ${VEMTRA_INTERNAL_CODE:+-DVEMTRA_INTERNAL_CODE="$VEMTRA_INTERNAL_CODE"} \
    -DVEMTRA_MARK_DEV_CODE="$([ "$dev_code_used" = 1 ] && echo ON || echo OFF)" >"$2.configure.log" 2>&1 ||
    { tail -30 "$2.configure.log" >&2; die "configuring $1 failed (log: $2.configure.log)"; }
}
mkdir -p "$build"
touch "$build/$build_marker"
configure release-linux "$build/linux"
configure release-win32 "$build/win32"
echo "release: building the Linux and the 32-bit Windows programs"
cmake --build "$build/linux" -j "${VEMTRA_JOBS:-2}" --target vemtra-update vemtra-logger-sim
cmake --build "$build/win32" -j "${VEMTRA_JOBS:-2}" --target VemtraUpdate vemtra-update

# --- the version, as the build has it; both builds must agree, and agree with the image check
# shellcheck disable=SC1091
. "$build/linux/version.env"
cmp -s "$build/linux/version.env" "$build/win32/version.env" || die "the two builds disagree on the version"
if [ "$VEMTRA_STANDIN" = 1 ] && [ $allow_standin = 0 ]; then
  die "the build found the stand-in image in $image; set VEMTRA_EMBEDDED_IMAGE to the real image"
fi
[ "$VEMTRA_DEVCODE" = "$dev_code_used" ] || die "the build's version does not say which access code it has"
version=$VEMTRA_VERSION
deb_version=${version//-/\~}
echo "release: version $version of $VEMTRA_RELEASE_DATE"

mkdir -p "$out"
find "$out" -mindepth 1 -delete
touch "$out/$marker"
work=$(mktemp -d "${TMPDIR:-/tmp}/vemtra-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

# strip_into OBJCOPY SOURCE TARGET DEBUGDIR: TARGET is SOURCE stripped, with a debug link to
# DEBUGDIR/<name>.debug, which holds SOURCE's debug information.
strip_into() {
  local objcopy=$1 src=$2 dst=$3 dbg
  dbg=$4/$(basename "$3").debug
  mkdir -p "$(dirname "$dst")" "$4"
  "$objcopy" --only-keep-debug "$src" "$dbg"
  "$objcopy" --strip-unneeded --remove-section=.comment --remove-section=.note "$src" "$dst.tmp"
  (cd "$4" && "$objcopy" --add-gnu-debuglink="$(basename "$dbg")" "$dst.tmp")
  mv "$dst.tmp" "$dst"
  chmod 0755 "$dst"
  chmod 0644 "$dbg"
}

# Sets every file time under $1 to SOURCE_DATE_EPOCH.
settle_times() { find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }

# Fills the @NAME@ fields of the template $1.
fill() {
  sed -e "s|@VERSION@|$version|g" -e "s|@DEB_VERSION@|$deb_version|g" \
      -e "s|@RELEASE_DATE@|$VEMTRA_RELEASE_DATE|g" "$1"
}

# --- the Windows download: one folder in a zip, and the debug information beside it
win_name=VemtraUpdate-$version-win32
win=$work/$win_name
for exe in VemtraUpdate.exe vemtra-update.exe; do
  strip_into i686-w64-mingw32-objcopy "$build/win32/bin/$exe" "$win/$exe" "$work/win-debug/$win_name-debug"
done
fill "$pkg/win32/README.txt" | sed 's/$/\r/' >"$win/README.txt"
(cd "$win" && sha256sum VemtraUpdate.exe vemtra-update.exe README.txt >SHA256SUMS)
settle_times "$win"
settle_times "$work/win-debug"
(cd "$work" && zip -q -X -r "$out/$win_name.zip" "$win_name")
(cd "$work/win-debug" && zip -q -X -r "$out/$win_name-debug.zip" "$win_name-debug")

# --- the Debian package
deb_name=vemtra-update_${deb_version}_amd64
stage=$work/src/debian/vemtra-update   # where dpkg-shlibdeps expects a package's files
for exe in vemtra-update vemtra-logger-sim; do
  strip_into objcopy "$build/linux/bin/$exe" "$stage/usr/bin/$exe" "$work/deb-debug/$deb_name-debug"
done
man=$stage/usr/share/man/man1
mkdir -p "$man"
# The page of vemtra-update is made from a --help whose usage is one line (see the script).
mkdir -p "$work/help"
printf '#!/bin/sh\nexec "%s" "%s"\n' "$pkg/man/one-line-usage.sh" "$build/linux/bin/vemtra-update" \
  >"$work/help/vemtra-update"
chmod +x "$work/help/vemtra-update"
help2man -N --version-string="$version" -n "update the firmware of a VEMTRA data logger" \
  --include="$pkg/man/vemtra-update.h2m" "$work/help/vemtra-update" >"$man/vemtra-update.1"
help2man -N --version-string="$version" -n "simulated VEMTRA data logger on a pseudo-terminal" \
  --include="$pkg/man/vemtra-logger-sim.h2m" "$build/linux/bin/vemtra-logger-sim" >"$man/vemtra-logger-sim.1"
gzip -9n "$man"/*.1
install -D -m 0644 -t "$stage/usr/share/bash-completion/completions" \
  "$pkg/bash-completion/vemtra-update" "$pkg/bash-completion/vemtra-logger-sim"
doc=$stage/usr/share/doc/vemtra-update
install -D -m 0644 "$pkg/deb/copyright" "$doc/copyright"
fill "$pkg/deb/changelog.in" | sed "s|@CHANGELOG_DATE@|$(date -R -d "@$SOURCE_DATE_EPOCH")|" |
  gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"
printf 'Source: vemtra-update\n\nPackage: vemtra-update\nArchitecture: amd64\n' >"$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O debian/vemtra-update/usr/bin/vemtra-update debian/vemtra-update/usr/bin/vemtra-logger-sim |
  sed -n 's/^shlibs:Depends=//p')
mkdir -p "$stage/DEBIAN"
fill "$pkg/deb/control.in" | sed -e "s|@DEPENDS@|$depends|" \
  -e "s|@INSTALLED_SIZE@|$(du -sk --exclude=DEBIAN "$stage" | cut -f1)|" >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
find "$stage" -type d -exec chmod 0755 {} +
settle_times "$stage"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/$deb_name.deb" >/dev/null
settle_times "$work/deb-debug"
tar -C "$work/deb-debug" --sort=name --owner=0 --group=0 --numeric-owner -cJf "$out/$deb_name-debug.tar.xz" "$deb_name-debug"

echo "release: written to $out:"
(cd "$out" && stat -c '  %n  %s bytes' -- *)
