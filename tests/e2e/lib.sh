# Shared helpers of the whole-process tests: temp dirs, process start/stop, waiting.
set -euo pipefail
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
SERVER=$BUILD/bin/zelvark-server
GAMESIM=$BUILD/bin/game-sim
STORE=$BUILD/bin/zv-store
T=$(mktemp -d /tmp/zv-e2e.XXXXXX)
PIDS=()
CLEANUP=()  # commands run at the end, after the processes are stopped, the last added first
cleanup() {
  for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  local i
  for ((i = ${#CLEANUP[@]} - 1; i >= 0; i--)); do eval "${CLEANUP[$i]}" || true; done
  if [ "${KEEP:-0}" != 1 ]; then rm -rf "$T"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$T"/*.out "$T"/*.err; do [ -f "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }; done; exit 1; }
ok() { echo "ok - $*"; }
# pinned CPUS BINARY NAME: a wrapper in $T that runs BINARY on the given cores (it execs, so the
# PID stays the process's); the benches give the server, game-sim and the load their own cores.
pinned() {
  printf '#!/bin/sh\nexec taskset -c %s %q "$@"\n' "$1" "$2" > "$T/$3"
  chmod +x "$T/$3"
  echo "$T/$3"
}

# holds TEXT: whether standard input holds the fixed text. It reads its input to the end: grep -q
# would stop at the first match, and the curl writing into the pipe would then fail on the closed
# pipe and fail the whole pipeline under pipefail (a page longer than one write, by chance).
holds() { grep -F -- "$1" > /dev/null; }
# wait_for FILE PATTERN [SECONDS]: waits until a fixed string appears in the file.
wait_for() {
  local f=$1 pat=$2 n=$(( ${3:-20} * 10 ))
  for _ in $(seq "$n"); do grep -qF -- "$pat" "$f" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
# wait_until SECONDS COMMAND...: polls until the command succeeds.
wait_until() {
  local n=$(( $1 * 10 )); shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}
# hooks: the kinds of the alerts game-sim's webhook receiver heard, in order.
hooks() { grep -F '"path":"/_sim/hook"' "$T/sim/requests.jsonl" | jq -r '.body | fromjson | .kind' | tr '\n' ' '; }
# wait_started NAME [SECONDS]: waits for the server's start line; fails early once it has ended.
wait_started() {
  local n=$(( ${2:-20} * 10 ))
  for _ in $(seq "$n"); do
    grep -qF "ИНФО  Сервер.Сервер.Пуск()" "$T/$1.out" 2>/dev/null && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# wait_exit PID SECONDS: waits for a child to end; its status is left in ST.
wait_exit() {
  local pid=$1 n=$(( $2 * 10 ))
  for _ in $(seq "$n"); do
    if ! kill -0 "$pid" 2>/dev/null; then ST=0; wait "$pid" 2>/dev/null || ST=$?; return 0; fi
    sleep 0.1
  done
  ST=timeout; return 1
}
# A working directory with the operator's web files.
workdir() {
  local d=$T/$1; mkdir -p "$d"; ln -s "$ROOT/web" "$d/web"; echo "$d"
}
# start_sim: starts game-sim in $T/sim with the given accounts JSON; sets SIM_PORT and SIM_CA.
start_sim() {
  mkdir -p "$T/sim"
  echo "${1:-[]}" > "$T/sim/accounts.json"
  "$GAMESIM" --dir "$T/sim" --accounts "$T/sim/accounts.json" ${SIM_ARGS:-} > "$T/sim.out" 2> "$T/sim.err" &
  PIDS+=($!)
  wait_for "$T/sim.out" "game-sim ready" 10 || fail "game-sim did not start"
  SIM_PORT=$(sed -n 's/.*"https":\([0-9]*\).*/\1/p' "$T/sim/ports.json")
  SIM_CA=$T/sim/ca.pem
  export ZELVARK_GAME_ORIGIN=https://127.0.0.1:$SIM_PORT ZELVARK_GAME_CA_FILE=$SIM_CA
}
sim() { curl -sS --cacert "$SIM_CA" "https://127.0.0.1:$SIM_PORT$1" "${@:2}"; }
# start_server DIR NAME: starts the server in DIR with the current environment.
start_server() {
  (cd "$1" && exec "$SERVER") > "$T/$2.out" 2> "$T/$2.err" &
  SERVER_PID=$!
  PIDS+=($SERVER_PID)
}
# bot_accounts N: game-sim accounts bot1..botN (password pwI) as JSON, for start_sim.
bot_accounts() {
  local a; a=$(for i in $(seq "$1"); do printf '{"login":"bot%d","password":"pw%d"},' "$i" "$i"; done)
  echo "[${a%,}]"
}
# seed_bots DIR N: a store in DIR holding bot1..botN as auto-run bots, written by one store
# process (one per key takes minutes at 10,000).
seed_bots() {
  {
    printf '/bots/list\t%s\n' "$(seq -s ';' 1 "$2")"
    for i in $(seq "$2"); do
      printf '/bots/%d\t{"is_auto_run":true,"login":"bot%d","password":"pw%d","number":%d}\n' "$i" "$i" "$i" "$i"
    done
  } | "$STORE" "$1/store" load || fail "seeding the store"
}
# pg_start: a PostgreSQL 15 of the test's own (tests/pg.sh) in a directory of its own, stopped
# at the end; sets PGDIR and PGURL. pg_stop and pg_start again stop and start the same one.
pg_start() {
  [ -n "${PGDIR:-}" ] || { PGDIR=$(mktemp -d /tmp/zv-pg.XXXXXX); CLEANUP+=("pg_stop; rm -rf $PGDIR"); }
  PGURL=$(bash "$ROOT/tests/pg.sh" start "$PGDIR") || fail "PostgreSQL did not start"
}
pg_stop() { bash "$ROOT/tests/pg.sh" stop "$PGDIR"; }
psql_() { psql -qAtX "$PGURL" -c "$1"; }
