#!/usr/bin/env bash
# Three servers of one farm on one PostgreSQL, each with its share of the bots, against game-sim:
# what the database costs. Usage: [variables] bench/farm_pg.sh [BOTS_PER_SERVER] [SECONDS] [TIME_SCALE] [WARMUP]
# Prints, over a window of SECONDS once every bot plays (WARMUP seconds after): the database's CPU
# (its processes' share of one core), its statements and transactions a second, the rows it
# writes a second, the statements that cost most, and the servers' CPU beside it.
# Variables: SERVER_CPUS (three core lists, default "0,1 2,3 4,5"), SIM_CPUS (6,7), PG_CPUS (8,9),
# PG_FSYNC=0 (the database without fsync, as the tests run it; default on, as a farm runs it).
set -euo pipefail
PER=${1:-3000}
SECS=${2:-60}
export ZELVARK_TIME_SCALE=${3:-1}
WARMUP=${4:-30}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/tests/e2e/lib.sh" "${BUILD:-$ROOT/build}"
source "$ROOT/tests/e2e/web_lib.sh"
source "$ROOT/tests/e2e/farm_lib.sh"
read -ra CPUS <<< "${SERVER_CPUS:-0,1 2,3 4,5}"
SERVER_BIN=$SERVER
export PG_CPUS=${PG_CPUS:-8,9}
PG_OPTS="-c shared_preload_libraries=pg_stat_statements -c max_connections=100"
[ "${PG_FSYNC:-1}" = 1 ] && PG_OPTS+=" -c fsync=on -c synchronous_commit=on -c full_page_writes=on"
export PG_OPTS
GAMESIM=$(pinned "${SIM_CPUS:-6,7}" "$GAMESIM" sim.sh)
N=$((PER * 3))
farm_seed $N
psql_ "CREATE EXTENSION IF NOT EXISTS pg_stat_statements" > /dev/null
for i in 1 2 3; do
  SERVER=$(pinned "${CPUS[$((i - 1))]}" "$SERVER_BIN" "server$i.sh")
  supervise $i
done
SERVER=$SERVER_BIN
login_all 3
t0=$(date +%s)
# Every bot of the farm leased and playing, as server 1's console shows the farm.
playing() { [ "$(list_of 1 | jq '[.[] | select(.health == "playing")] | length' 2>/dev/null || echo 0)" -ge $N ]; }
wait_until 1200 playing || fail "not every bot plays: $(list_of 1 | jq '[.[] | select(.health == "playing")] | length'); leases: $(held)"
echo "all $N bots play after $(( $(date +%s) - t0 )) s; leases: $(held)"
sleep "$WARMUP"

# CPU ticks of the database's processes (the postmaster and its children) and of the servers.
pg_ticks() {
  local pm; pm=$(head -n 1 "$PGDIR/data/postmaster.pid")
  { echo "$pm"; pgrep -P "$pm"; } | while read -r p; do awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null; done | paste -sd+ | bc
}
srv_ticks() { for i in 1 2 3; do awk '{print $14 + $15}' "/proc/$(cat "$T/s$i.pid")/stat"; done | paste -sd+ | bc; }
counts() { psql_ "SELECT (SELECT sum(calls) FROM pg_stat_statements), xact_commit + xact_rollback, tup_inserted + tup_updated + tup_deleted FROM pg_stat_database WHERE datname = current_database()"; }
hz=$(getconf CLK_TCK)
psql_ "SELECT pg_stat_statements_reset()" > /dev/null
IFS='|' read -r q0 x0 w0 <<< "$(counts)"
p0=$(pg_ticks); s0=$(srv_ticks); r0=$(wc -l < "$LOG")
sleep "$SECS"
IFS='|' read -r q1 x1 w1 <<< "$(counts)"
p1=$(pg_ticks); s1=$(srv_ticks); r1=$(wc -l < "$LOG")
echo "window ${SECS} s, $N bots on 3 servers (scale $ZELVARK_TIME_SCALE, fsync ${PG_FSYNC:-1}):"
echo "  database CPU: $(echo "scale=1; 100 * ($p1 - $p0) / $hz / $SECS" | bc)% of one core"
echo "  statements: $(( (q1 - q0) / SECS ))/s, transactions: $(( (x1 - x0) / SECS ))/s, rows written: $(( (w1 - w0) / SECS ))/s"
echo "  servers' CPU: $(echo "scale=1; 100 * ($s1 - $s0) / $hz / $SECS" | bc)% of one core for the three; game requests: $(( (r1 - r0) / SECS ))/s"
echo "  the statements by calls a second:"
psql_ "SELECT lpad(round(calls::numeric / $SECS, 1)::text, 8) || '/s ' || lpad(round(total_exec_time::numeric / calls, 3)::text, 7) || ' ms  ' || left(regexp_replace(query, '\s+', ' ', 'g'), 90)
       FROM pg_stat_statements WHERE calls > 0 ORDER BY calls DESC LIMIT 12" | sed 's/^/    /'
echo "  table sizes: $(psql_ "SELECT string_agg(relname || ' ' || pg_size_pretty(pg_total_relation_size(relid)), ', ' ORDER BY relname) FROM pg_stat_user_tables")"
one_player || fail "an account was played from two places at once"
