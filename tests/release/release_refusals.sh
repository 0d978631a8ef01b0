#!/bin/bash
# The release command's refusals, which come before anything is built: an --out or --build folder
# that a release run did not make, and the published development access code without
# --allow-dev-code.
# cmake is replaced by a stand-in that only says it was called, so an accepted case never builds.
. "$(dirname "$0")/../support/stub_test.sh"
stub cmake '#!/bin/sh
echo "cmake was called"
exit 97'
# An image that is not the stand-in (the build would check it; these cases never build).
image=$work/image.txt
sed 's/^date=.*/date=other/' "$root/firmware/images/VEMTRA_V1_08_PF16_PR18_BL3_0_standin.txt" >"$image"

# Runs the release command with VEMTRA_INTERNAL_CODE=$1 ("-" for unset) and the options after it.
release() {
  local code=$1; shift
  if [ "$code" = - ]; then
    env -u VEMTRA_INTERNAL_CODE PATH="$work/bin:$PATH" VEMTRA_EMBEDDED_IMAGE="$image" \
      "$root/tools/release.sh" --build "$work/build" "$@" >"$work/out" 2>&1
  else
    env PATH="$work/bin:$PATH" VEMTRA_EMBEDDED_IMAGE="$image" VEMTRA_INTERNAL_CODE="$code" \
      "$root/tools/release.sh" --build "$work/build" "$@" >"$work/out" 2>&1
  fi
  status=$?
}
# The run was refused with $1 in its message, before anything was built.
refused() {
  [ $status -eq 1 ] || fail "exit status $status, expected 1 ($case)"
  grep -qF -- "$1" "$work/out" || fail "no refusal naming '$1' ($case)"
  ! grep -q "cmake was called" "$work/out" || fail "it went on to build ($case)"
}
# The run passed the refusals and went on to build (which the stand-in cmake stops).
accepted() {
  grep -q "cmake was called" "$work/out" || fail "refused or stopped early ($case)"
}

# --- the access code: the development one (also written another way) only with the trial flag
dev_code=$(sed -n 's/^set(VEMTRA_INTERNAL_CODE \([0-9]*\) CACHE.*/\1/p' "$root/session/CMakeLists.txt")
while read -r case code flag; do
  release "$code" --out "$work/dist" ${flag:+"$flag"}
  case $case in
    refused) refused "development access code"
             grep -qF -- "--allow-dev-code" "$work/out" || fail "the refusal does not name the trial flag" ;;
    accepted) accepted ;;
  esac
done <<CASES
refused - 
refused $dev_code
refused 0$dev_code
accepted - --allow-dev-code
accepted 4711
CASES
echo "ok: the development access code is refused unless --allow-dev-code"

# --- the output folder: new, empty or marked by an earlier run; nothing else, and never emptied
# before the build
out=$work/out-folder
for case in new empty marked foreign file; do
  rm -rf "$out"
  case $case in
    empty) mkdir "$out" ;;
    marked) mkdir "$out"; touch "$out/.vemtra-release" "$out/old.zip" ;;
    foreign) mkdir "$out"; echo keep >"$out/notes.txt" ;;
    file) echo keep >"$out" ;;
  esac
  release 4711 --out "$out"
  case=--out-$case
  case $case in
    --out-new|--out-empty|--out-marked) accepted ;;
    --out-foreign) refused "holds files that no release run wrote"
                   [ "$(cat "$out/notes.txt")" = keep ] || fail "the folder's file was touched" ;;
    --out-file) refused "is not a folder"
                [ "$(cat "$out")" = keep ] || fail "the file was touched" ;;
  esac
  [ $case != --out-marked ] || [ -e "$out/old.zip" ] || fail "emptied before the build succeeded"
done
echo "ok: --out takes a new, an empty or an earlier release's folder only"

# --- the build folder: the same terms (the release empties its linux/ and win32/), and a folder
# of an earlier run made before its marker existed: only this source's two build trees and logs
build=$work/build-folder
tree() { mkdir -p "$build/$1" && echo "CMAKE_HOME_DIRECTORY:INTERNAL=$2" >"$build/$1/CMakeCache.txt"; }
for case in new empty marked earlier foreign-tree home file nested; do
  rm -rf "$build" "$work/dist"
  case $case in
    empty) mkdir "$build" ;;
    marked) mkdir "$build"; touch "$build/.vemtra-release-build"; tree linux "$root" ;;
    earlier) tree linux "$root"; tree win32 "$root"; touch "$build/linux.configure.log" ;;
    foreign-tree) tree linux "$root"; tree win32 /elsewhere ;;
    home) mkdir -p "$build/linux/Documents" "$build/win32"; echo keep >"$build/linux/Documents/a.txt" ;;
    file) echo keep >"$build" ;;
  esac
  if [ $case = nested ]; then
    release 4711 --out "$build" --build "$build/sub"
  else
    release 4711 --out "$work/dist" --build "$build"
  fi
  case=--build-$case
  case $case in
    --build-new|--build-empty|--build-marked|--build-earlier) accepted ;;
    --build-foreign-tree) refused "holds files that no release run wrote"
                          [ -f "$build/win32/CMakeCache.txt" ] || fail "the folder was emptied" ;;
    --build-home) refused "holds files that no release run wrote"
                  [ "$(cat "$build/linux/Documents/a.txt")" = keep ] || fail "the folder's files were touched" ;;
    --build-file) refused "is not a folder"
                  [ "$(cat "$build")" = keep ] || fail "the file was touched" ;;
    --build-nested) refused "lies in the output folder" ;;
  esac
done
echo "ok: --build takes a new, an empty or an earlier release's folder only"
