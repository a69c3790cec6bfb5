#!/usr/bin/env bash
# Bench: what the console log (standard output) writes while N stored bots play: bytes a
# second, lines a second and the share of debug lines over a window, the lines holding more
# than one entry over the whole run, and the components that write the most lines.
# Usage: [BUILD=dir] [SERVER_BIN=path] [ZELVARK_LOG_LEVEL=level] bench/log_volume.sh [N] [SECONDS] [TIME_SCALE] [WARMUP]
#   the window of SECONDS starts WARMUP seconds after the server's start; SERVER_BIN measures
#   another build (an older one, side by side)
N=${1:-200}; SECS=${2:-30}; SCALE=${3:-20}; WARMUP=${4:-10}
source "$(dirname "$0")/../tests/e2e/lib.sh" "${BUILD:-$(dirname "$0")/../build}"
export STAGE=${STAGE:-local} ZELVARK_TIME_SCALE=$SCALE
SERVER=$(realpath "${SERVER_BIN:-$SERVER}")
SIM_ARGS="--time-scale $SCALE" start_sim "$(bot_accounts "$N")"
d=$(workdir w)
seed_bots "$d" "$N"
start_server "$d" srv
wait_started srv 300 || fail "the server did not start"
sleep "$WARMUP"
out=$T/srv.out
b0=$(stat -c %s "$out")
sleep "$SECS"
b1=$(stat -c %s "$out")
tail -c +$((b0 + 1)) "$out" | head -c $((b1 - b0)) > "$T/window.out"
lines=$(wc -l < "$T/window.out")
debug=$(grep -c '^ОТЛАД ' "$T/window.out" || true)
twice=$(grep -cE '.(ИНФО  |ОТЛАД |ВНИМА |ОШИБК )' "$out" || true)
awk -v b=$((b1 - b0)) -v l="$lines" -v d="$debug" -v t="$twice" -v s="$SECS" -v n="$N" -v k="$SCALE" 'BEGIN {
  printf "%d bots at scale %d, %d s: %.1f KB/s, %.0f lines/s, debug lines %.0f%%, lines with two entries in the whole log %d\n",
    n, k, s, b / 1024 / s, l / s, l ? 100 * d / l : 0, t
}'
grep -o '^[^ ]* *[^.(]*' "$T/window.out" | sort | uniq -c | sort -rn | head -${TOP:-8}
kill -TERM "$SERVER_PID"; wait_exit "$SERVER_PID" 20 || true
