#!/bin/bash
# The demo command: installs what is missing, builds the Linux programs, starts the simulated
# logger on a pseudo-terminal and updates it with the embedded image through the console program.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "${VEMTRA_JOBS:-2}" --target vemtra-logger-sim vemtra-update

bin=build/linux/bin
log=$(mktemp -d)
"$bin/vemtra-logger-sim" --trace "$log/sim-trace.txt" >"$log/sim.out" 2>"$log/sim.err" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT

# The simulator prints the path of its pseudo-terminal on its first line.
for _ in $(seq 100); do
  port=$(head -n1 "$log/sim.out" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "demo: the simulated logger did not start:" >&2; cat "$log/sim.err" >&2; exit 1; }

echo "Simulated logger on $port; updating it with the embedded image."
status=0
"$bin/vemtra-update" --port "$port" --yes || status=$?
echo "vemtra-update exit status: $status (the simulator's wire trace: $log/sim-trace.txt)"
exit $status
