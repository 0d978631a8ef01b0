#!/bin/bash
# The fault soak: builds the Linux programs and runs RUNS (default 200) consecutive updates by
# vemtra-update of a simulated logger that injects random faults, every 5th with --format;
# prints a line per run and a table of figures. Exit status 1 when an invariant broke.
# Usage: tools/soak.sh [RUNS] [SEED]
#   VEMTRA_SOAK_BUILD_DIR  the build tree (default build/linux, configured with the linux preset)
#   VEMTRA_SOAK_ARGS       more vemtra-soak options, e.g. "--max-repeats 5 --format-every 0"
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}
seed=${2:-1}
build=${VEMTRA_SOAK_BUILD_DIR:-build/linux}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset linux -B "$build" >/dev/null
fi
cmake --build "$build" -j "${VEMTRA_JOBS:-2}" --target vemtra-soak >/dev/null
# shellcheck disable=SC2086
exec "$build/bin/vemtra-soak" --runs "$runs" --seed "$seed" --format-every 5 ${VEMTRA_SOAK_ARGS:-}
