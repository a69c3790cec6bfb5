#!/usr/bin/env bash
# Bench: N stored bots against the simulated game site. Prints the time to log them all in,
# resident memory per bot, CPU per bot and requests per second while they play.
# Usage: bench/login.sh [N] [SECONDS] [TIME_SCALE] [WARMUP_SECONDS]
# The measuring window starts WARMUP seconds after the last login (default 0: the start's
# first round of page fetches falls into the window).
set -euo pipefail
N=${1:-200}; SECS=${2:-20}; SCALE=${3:-1}; WARMUP=${4:-0}
ROOT=$(cd "$(dirname "$0")/.." && pwd); B=$ROOT/build/bin
T=$(mktemp -d /tmp/zv-bench.XXXXXX); trap 'kill $SIM $SRV 2>/dev/null || true; rm -rf "$T"' EXIT
mkdir -p "$T/sim" "$T/w"; ln -s "$ROOT/web" "$T/w/web"
python3 - "$N" > "$T/sim/accounts.json" <<'PY'
import json, sys
print(json.dumps([{"login": f"bot{i}", "password": f"pw{i}"} for i in range(1, int(sys.argv[1]) + 1)]))
PY
"$B/game-sim" --dir "$T/sim" --accounts "$T/sim/accounts.json" --time-scale "$SCALE" > "$T/sim.out" 2>&1 & SIM=$!
for _ in $(seq 50); do grep -q ready "$T/sim.out" && break; sleep 0.1; done
PORT=$(sed -n 's/.*"https":\([0-9]*\).*/\1/p' "$T/sim/ports.json")
# Seed the store through the project's own store code, in one process run per key.
list=$(seq -s ';' 1 "$N")
"$B/zv-store" "$T/w/store" set /bots/list "$list"
for i in $(seq 1 "$N"); do
  "$B/zv-store" "$T/w/store" set "/bots/$i" "{\"is_auto_run\":true,\"login\":\"bot$i\",\"password\":\"pw$i\",\"number\":$i}"
done
export STAGE=${STAGE:-local} ZELVARK_GAME_ORIGIN=https://127.0.0.1:$PORT ZELVARK_GAME_CA_FILE=$T/sim/ca.pem ZELVARK_TIME_SCALE=$SCALE
t0=$(date +%s%N)
(cd "$T/w" && exec "$B/zelvark-server") > "$T/srv.out" 2> "$T/srv.err" & SRV=$!
until grep -q "Сервер.Пуск()" "$T/srv.out" 2>/dev/null; do
  kill -0 $SRV 2>/dev/null || { echo "server ended"; tail "$T/srv.out"; exit 1; }; sleep 0.05
done
t1=$(date +%s%N)
echo "bots: $N; all logged in after $(( (t1 - t0) / 1000000 )) ms"
sleep "$WARMUP"
hz=$(getconf CLK_TCK)
read -r u0 s0 < <(awk '{print $14, $15}' /proc/$SRV/stat); r0=$(wc -l < "$T/sim/requests.jsonl")
sleep "$SECS"
read -r u1 s1 < <(awk '{print $14, $15}' /proc/$SRV/stat); r1=$(wc -l < "$T/sim/requests.jsonl")
rss=$(awk '/VmRSS/ {print $2}' /proc/$SRV/status)
cpu=$(( (u1 + s1 - u0 - s0) * 1000 / hz ))
echo "resident memory: $rss kB in all, $(( rss / N )) kB per bot"
echo "CPU over ${SECS} s: ${cpu} ms in all ($(awk -v c=$cpu -v s=$SECS 'BEGIN{printf "%.2f", c/10/s}')% of a core), $(awk -v c=$cpu -v n=$N -v s=$SECS 'BEGIN{printf "%.3f", c/n/s}') ms per bot per second"
[ "$WARMUP" = 0 ] || echo "window: ${SECS} s starting ${WARMUP} s after the last login"
echo "requests: $(( r1 - r0 )) in ${SECS} s, $(awk -v r=$((r1 - r0)) -v s=$SECS 'BEGIN{printf "%.1f", r/s}') per second"
