#!/usr/bin/env bash
# Bench: a farm of N fresh accounts starting at scale 1, game-sim RTT_MS away (default 50): the
# logins, the loop lag over the first five minutes after them (bench/login.sh's window), the
# operator's /list_bot/get under wrk (50 connections, 20 s) at +20, +120, +240, +600 and +900 s,
# the loop lag of steady play from +330 s to +1020 s, and the memory per bot 18 minutes after
# the last login, beside the bare curl loop's per session (login.sh's own lines).
# Usage: [SERVER_BIN=path] [SERVER_CPUS=8,9] [SIM_CPUS=10] [LAG_CPUS=11] [WRK_CPUS=12,13] [BATTLE_IN=s]
#        bench/farm_start.sh [N] [OUT_DIR]
# Run it in a network namespace of its own, as every bench (bench/README.md).
set -u
N=${1:-10000}; OUT=${2:-$(mktemp -d /tmp/zv-farm.XXXXXX)}
mkdir -p "$OUT"
cd "$(dirname "$0")/.."
export STAGE=local ZELVARK_OPERATOR_LOGIN=opx ZELVARK_OPERATOR_PASSWORD=pw-bench-123456 \
  ZELVARK_OPERATOR_CONTROL_WORD=word ZELVARK_SESSION_SECRET=bench-secret
export SERVER_CPUS=${SERVER_CPUS:-8,9} SIM_CPUS=${SIM_CPUS:-10} LAG_CPUS=${LAG_CPUS:-11}
WRK_CPUS=${WRK_CPUS:-12,13}
RTT_MS=${RTT_MS:-50} SETTLE=780 BATTLE_IN=${BATTLE_IN:-1190} bash bench/login.sh "$N" 300 1 0 > "$OUT/login.txt" 2>&1 &
LP=$!
for _ in $(seq 6000); do grep -q "all logged in" "$OUT/login.txt" && break; kill -0 $LP 2>/dev/null || break; sleep 0.2; done
grep -q "all logged in" "$OUT/login.txt" || { cat "$OUT/login.txt"; exit 1; }
t0=$(date +%s)
W=http://127.0.0.1:18061
curl -s -c "$OUT/jar" -o /dev/null --data-urlencode "login=$ZELVARK_OPERATOR_LOGIN" \
  --data-urlencode "password=$ZELVARK_OPERATOR_PASSWORD" --data-urlencode "control_word=$ZELVARK_OPERATOR_CONTROL_WORD" "$W/api/login"
cookie=$(awk '$6 == "login" {print "login=" $7}' "$OUT/jar")
at() { while [ $(( $(date +%s) - t0 )) -lt "$1" ]; do sleep 1; done; }
wrk_at() {
  at "$1"
  taskset -c "$WRK_CPUS" wrk -t2 -c50 -d20s --latency -H "Cookie: $cookie" -H "Accept-Encoding: gzip" "$W/list_bot/get" > "$OUT/wrk_$1.txt" 2>&1
  echo "+$1 s: /list_bot/get $(awk '/^Requests\/sec/ {print $2}' "$OUT/wrk_$1.txt") requests/s, p99 $(awk '$1 == "99%" {print $2}' "$OUT/wrk_$1.txt") $(grep -E 'Non-2xx|Socket errors' "$OUT/wrk_$1.txt")" | tee -a "$OUT/wrk.txt"
}
wrk_at 20; wrk_at 120; wrk_at 240
at 330
( while [ $(( $(date +%s) - t0 )) -lt 1020 ]; do
    curl -s -m 2 http://127.0.0.1:29081/debug/lag | sed -n 's/.*"loop_lag_ms":\([0-9.e+-]*\).*/\1/p'; sleep 0.05
  done ) > "$OUT/lag_steady.txt" &
SP=$!
wrk_at 600; wrk_at 900
wait $SP
sort -g "$OUT/lag_steady.txt" | awk '{ v[NR] = $1 } END { printf "steady loop lag (+330..+1020 s, wrk at +600 and +900 s) over %d samples: median %.2f ms, p99 %.2f ms, max %.2f ms\n", NR, v[int((NR + 1) / 2)], v[int(NR * 0.99 + 0.999)], v[NR] }' | tee -a "$OUT/wrk.txt"
wait $LP
cat "$OUT/login.txt"
