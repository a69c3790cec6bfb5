#!/usr/bin/env bash
# Bench: N stored bots against the simulated game site. Prints the time to log them all in,
# resident memory per bot, CPU per bot and requests per second while they play.
# Usage: [BUILD=dir] bench/login.sh [N] [SECONDS] [TIME_SCALE] [WARMUP_SECONDS]
# The measuring window starts WARMUP seconds after the last login (default 0: the start's
# first round of page fetches falls into the window).
N=${1:-200}; SECS=${2:-20}; SCALE=${3:-1}; WARMUP=${4:-0}
source "$(dirname "$0")/../tests/e2e/lib.sh" "${BUILD:-$(dirname "$0")/../build}"
export STAGE=${STAGE:-local} ZELVARK_TIME_SCALE=$SCALE
SIM_ARGS="--time-scale $SCALE" start_sim "$(bot_accounts "$N")"
d=$(workdir w)
seed_bots "$d" "$N"
t0=$(date +%s%N)
start_server "$d" srv
wait_started srv 600 || fail "the server did not start"
# Every bot logs in in a task of its own: all are in once N login posts were answered.
log=$T/sim/requests.jsonl
for _ in $(seq 6000); do
  [ "$(grep -F '"method":"POST"' "$log" 2>/dev/null | grep -cF '"status":302')" -ge "$N" ] && break
  sleep 0.1
done
t1=$(date +%s%N)
echo "bots: $N; all logged in after $(( (t1 - t0) / 1000000 )) ms"
sleep "$WARMUP"
hz=$(getconf CLK_TCK)
read -r u0 s0 < <(awk '{print $14, $15}' /proc/$SERVER_PID/stat); r0=$(wc -l < "$log")
sleep "$SECS"
read -r u1 s1 < <(awk '{print $14, $15}' /proc/$SERVER_PID/stat); r1=$(wc -l < "$log")
rss=$(awk '/VmRSS/ {print $2}' /proc/$SERVER_PID/status)
cpu=$(( (u1 + s1 - u0 - s0) * 1000 / hz ))
echo "resident memory: $rss kB in all, $(( rss / N )) kB per bot"
echo "CPU over ${SECS} s: ${cpu} ms in all ($(awk -v c=$cpu -v s=$SECS 'BEGIN{printf "%.2f", c/10/s}')% of a core), $(awk -v c=$cpu -v n=$N -v s=$SECS 'BEGIN{printf "%.3f", c/n/s}') ms per bot per second"
[ "$WARMUP" = 0 ] || echo "window: ${SECS} s starting ${WARMUP} s after the last login"
echo "requests: $(( r1 - r0 )) in ${SECS} s, $(awk -v r=$((r1 - r0)) -v s=$SECS 'BEGIN{printf "%.1f", r/s}') per second"
