# shellcheck shell=bash
# Sourced by the shell tests that run a command of tools/ with stand-in programs in front of the
# real ones: sets root (the source tree) and work (a scratch folder, removed at exit, whose bin/
# comes first on PATH for the command: stub NAME TEXT writes the stand-in NAME), and fail TEXT,
# which ends the test with the command's output ($work/out).
set -u
# shellcheck disable=SC2034  # used by the test that sources this
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vemtra-stub-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
fail() { echo "FAIL: $*"; echo "--- output"; cat "$work/out"; exit 1; }
stub() { printf '%s\n' "$2" >"$work/bin/$1" && chmod +x "$work/bin/$1"; }
