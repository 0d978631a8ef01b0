#!/bin/bash
# Sets up the runtime that runs 32-bit Windows programs on this x86_64 machine, which cannot
# execute i386 code: Debian's 32-bit Wine of exactly the installed wine64 version, unpacked into
# a private root and run under qemu-i386 (user-mode emulation). Nothing is installed system-wide.
#
# Usage: tools/win32-runtime.sh [DIR]
#   DIR defaults to build/win32-runtime of this checkout. The runtime is set up only when it is
#   missing or was made for another wine64 version; otherwise the script returns at once.
#   Parallel calls wait for each other (DIR.lock).
# Output: on success the last line on stdout is the path of the 32-bit loader,
#   DIR/root/usr/lib/wine/wine (always that path; progress and errors go to stderr). Exit 0.
#   On failure (no network to the package mirror, a missing tool) a message on stderr, exit 1.
#
# Using the runtime:
#   - Boot the prefix with the 64-bit loader beside it: "WINEPREFIX=P DIR/root/usr/lib/wine/wine64
#     wineboot -i" (about 40 s, 1.3 GB; it fills syswow64). Not with the system's wine64, which
#     does not see the 32-bit DLLs, nor with the 32-bit loader: 32-bit programs then fail with
#     "could not load kernel32.dll, status c0000135".
#   - Run 32-bit programs with "WINEPREFIX=P DIR/root/usr/lib/wine/wine prog.exe args", under the
#     system's wineserver (/usr/lib/wine/wineserver; same protocol), persistent (-p) for speed.
#   - The program sees 64-bit Windows with WoW64. Child processes work: Wine starts each one as
#     "<loader's folder>/wine" or ".../wine64", which is why both loaders sit in one folder.
#   - A program start costs 0.25-0.6 s; compute-heavy code runs up to 10 times slower.
#
# How: apt-get with a private state and cache under DIR/apt (the sources are the URIs of the
# system's own apt sources for this release, plus its -backports suite) downloads wine32:i386 and
# libwine:i386 with their dependencies, and qemu-user:amd64 from -backports (its qemu-i386 is a
# static binary that honours MAP_FIXED_NOREPLACE; the release's own one spends a minute starting
# each process). Each package is unpacked with dpkg-deb -x into DIR/root, then:
#   - zlib1.dll is made as libwine's postinst makes it (the mingw DLL with Wine's builtin marker);
#   - ldconfig -r DIR/root writes the root's library cache (qemu redirects open() into the root
#     but not stat(), so without a cache ld.so misses libraries and the GUI finds no fonts);
#   - the ELF loader usr/lib/wine/wine becomes wine.elf, and a shell script takes its name that
#     runs it under qemu-i386 (WINELOADERNOEXEC=1: Wine's re-exec of itself would be a native exec
#     of an i386 file); a copy of the system's wine64 loader sits beside it, its DLLs found through
#     usr/lib/x86_64-linux-gnu/wine, a link to the system's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(realpath -m "${1:-$here/../build/win32-runtime}")
root=$dir/root
loader=$root/usr/lib/wine/wine
# Bump when the layout made below changes, so that old runtimes are made again.
recipe=1

say() { echo "win32-runtime: $*" >&2; }
fail() { say "$*"; exit 1; }

command -v dpkg-query >/dev/null && command -v apt-get >/dev/null && command -v dpkg-deb >/dev/null \
  || fail "needs Debian's apt-get, dpkg-deb and dpkg-query"
wine_version=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null) || true
[ -n "$wine_version" ] || fail "wine64 is not installed (tools/install-deps.sh installs it)"
[ -x /usr/lib/wine/wine64 ] || fail "no /usr/lib/wine/wine64"
stamp="wine64=$wine_version recipe=$recipe"

mkdir -p "$(dirname "$dir")"
exec {lock}>"$dir.lock"
flock "$lock"
if [ -x "$loader" ] && [ "$(cat "$dir/stamp" 2>/dev/null)" = "$stamp" ]; then
  echo "$loader"
  exit 0
fi

say "setting up the 32-bit Windows runtime for wine64 $wine_version in $dir (about 200 MB to download)"
rm -rf "$dir"
mkdir -p "$dir/apt/state" "$dir/apt/cache" "$dir/apt/etc/parts" "$dir/debs" "$root"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || fail "cannot tell the release's codename from /etc/os-release"

# The system's sources for this release (one-line and deb822 files), as "URI SUITE COMPONENTS".
system_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" | awk '$1 == "deb" && NF >= 4 { c = $4; for (i = 5; i <= NF; i++) c = c " " $i; print $2, $3, c }'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'function flush() { if (types ~ /(^| )deb( |$)/ && enabled != "no")
                              for (u in uris) for (s in suites) print uris[u], suites[s], comps
                            delete uris; delete suites; types = ""; comps = ""; enabled = "" }
         /^[ \t]*#/ { next }
         /^[ \t]*$/ { flush(); next }
         { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "") }
         key == "types" { types = $0 }
         key == "uris" { n = split($0, a, " "); for (i = 1; i <= n; i++) uris[i] = a[i] }
         key == "suites" { n = split($0, a, " "); for (i = 1; i <= n; i++) suites[i] = a[i] }
         key == "components" { comps = $0 }
         key == "enabled" { enabled = tolower($0) }
         END { flush() }' "$f"
  done
}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || fail "no $keyring (package debian-archive-keyring)"
list=$dir/apt/etc/sources.list
: >"$list"
while read -r uri suite comps; do
  case $suite in
    "$codename"|"$codename"-*) ;;
    *) continue ;;
  esac
  echo "deb [signed-by=$keyring] $uri $suite $comps" >>"$list"
  # The release's main archive also serves its backports suite.
  [ "$suite" = "$codename" ] && echo "deb [signed-by=$keyring] $uri $codename-backports $comps" >>"$list"
done < <(system_sources | sort -u)
[ -s "$list" ] || fail "the system's apt sources name no suite of $codename"

apt_opts=(
  -o Dir::State="$dir/apt/state" -o Dir::State::status="$dir/apt/state/status"
  -o Dir::Cache="$dir/apt/cache" -o Dir::Etc::sourcelist="$list"
  -o Dir::Etc::sourceparts="$dir/apt/etc/parts" -o Dir::Etc::preferences="$dir/apt/etc/preferences"
  -o Dir::Etc::preferencesparts="$dir/apt/etc/parts"
  -o APT::Architecture=i386 -o APT::Architectures::=i386 -o APT::Architectures::=amd64
  -o Debug::NoLocking=1 -o APT::Get::Assume-Yes=1 -o quiet=1
)
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)
touch "$dir/apt/state/status"
mkdir -p "$dir/apt/state/lists/partial" "$dir/apt/cache/archives/partial"

download_failed() {
  say "downloading $1 failed (see $dir/apt.log). Is the package mirror of /etc/apt/sources.list*"
  say "reachable from here? The 32-bit Windows tests need this runtime; without it they cannot run."
  exit 1
}
apt-get "${apt_opts[@]}" update >"$dir/apt.log" 2>&1 || download_failed "the package lists"
grep -q '^[WE]: Failed to fetch' "$dir/apt.log" && download_failed "the package lists"
apt-get "${apt_opts[@]}" install --download-only --no-install-recommends \
  "wine32:i386=$wine_version" "libwine:i386=$wine_version" >>"$dir/apt.log" 2>&1 \
  || download_failed "wine32:i386 and libwine:i386 $wine_version"
(cd "$dir/debs" && apt-get "${apt_opts[@]}" download "qemu-user:amd64/$codename-backports") \
  >>"$dir/apt.log" 2>&1 || download_failed "qemu-user from $codename-backports"

say "unpacking"
for deb in "$dir"/apt/cache/archives/*.deb; do
  dpkg-deb -x "$deb" "$root"
done
qemu_deb=$(ls "$dir"/debs/qemu-user_*.deb)
dpkg-deb --fsys-tarfile "$qemu_deb" | tar -x -C "$dir/debs" ./usr/bin/qemu-i386
mv "$dir/debs/usr/bin/qemu-i386" "$dir/qemu-i386"
[ -x "$root/usr/lib/wine/wine" ] || fail "the unpacked wine32 has no usr/lib/wine/wine"

# zlib1.dll as libwine's postinst makes it: the mingw DLL marked as a Wine builtin at offset 64.
zin=$root/usr/i686-w64-mingw32/lib/zlib1.dll
[ -f "$zin" ] || zin=/usr/i686-w64-mingw32/lib/zlib1.dll
[ -f "$zin" ] || fail "no i686 zlib1.dll (package libz-mingw-w64)"
zout=$root/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll
{ head -c 64 "$zin"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$zin"; } >"$zout"

# The root's library cache (ldconfig -r chroots: as an ordinary user in a user namespace).
mkdir -p "$root/etc"
echo 'include /etc/ld.so.conf.d/*.conf' >"$root/etc/ld.so.conf"
if [ "$(id -u)" -eq 0 ]; then
  ldconfig -r "$root"
else
  unshare -r ldconfig -r "$root" || fail "ldconfig -r needs root or user namespaces (unshare -r)"
fi

# The loaders: the 32-bit one under qemu-i386, the system's 64-bit one beside it.
mv "$root/usr/lib/wine/wine" "$root/usr/lib/wine/wine.elf"
cat >"$loader" <<EOF
#!/bin/sh
# 32-bit Wine loader: runs wine.elf under qemu-i386 in this runtime's root (tools/win32-runtime.sh).
export WINELOADERNOEXEC=1 WINESERVER="\${WINESERVER:-/usr/lib/wine/wineserver}"
exec "$dir/qemu-i386" -L "$root" -0 "$loader" "$loader.elf" "\$@"
EOF
chmod +x "$loader"
cp /usr/lib/wine/wine64 "$root/usr/lib/wine/wine64"
mkdir -p "$root/usr/lib/x86_64-linux-gnu"
rm -rf "$root/usr/lib/x86_64-linux-gnu/wine"
ln -s /usr/lib/x86_64-linux-gnu/wine "$root/usr/lib/x86_64-linux-gnu/wine"

# The downloaded packages are no longer needed.
rm -rf "$dir/apt/cache" "$dir/debs"
echo "$stamp" >"$dir/stamp"
say "ready: $(du -sh "$dir" | cut -f1) in $dir"
echo "$loader"
