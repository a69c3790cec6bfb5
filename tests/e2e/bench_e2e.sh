#!/usr/bin/env bash
# The measuring tools still measure: bench/login.sh with a few bots over a short distance, the
# bare curl-multi loop after it. Checks that every figure is there, not what it is.
# Usage: bench_e2e.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
BUILD=$BUILD RTT_MS=20 SERVER_CPUS=0-$(( $(nproc) - 1 )) SIM_CPUS=0-$(( $(nproc) - 1 )) \
  bash "$ROOT/bench/login.sh" 20 3 20 1 > "$out" 2>&1 || { cat "$out"; echo "FAIL: bench/login.sh failed"; exit 1; }
for line in 'game-sim 20 ms away, scale 20; all logged in after' 'server CPU:' 'us per game request' \
            'game-sim CPU:' 'loop lag over' 'resident memory after' 'bare loop: requests:' \
            'server / bare loop:'; do
  grep -qF -- "$line" "$out" || { cat "$out"; echo "FAIL: no \"$line\" in the bench's figures"; exit 1; }
done
echo "ok - bench/login.sh and the bare loop give every figure"
