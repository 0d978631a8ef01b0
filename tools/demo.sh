#!/bin/bash
# The demo command: installs what is missing, builds the Linux programs, starts the simulated
# logger on a pseudo-terminal and updates it with the embedded image through the console program.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "${VEMTRA_JOBS:-2}" --target vemtra-logger-sim vemtra-update

log=$(mktemp -d)
status=0
# with-sim.sh starts the simulator, hands over its pty and stops it; --keep keeps its trace.
tools/with-sim.sh --keep "$log" --sim-args "" -- sh -c '
  echo "Simulated logger on $VEMTRA_SIM_PORT; updating it with the embedded image."
  exec "$0" --port "$VEMTRA_SIM_PORT" --yes' build/linux/bin/vemtra-update || status=$?
echo "vemtra-update exit status: $status (the simulator's wire trace: $log/trace.txt)"
exit $status
