# A farm of several servers on one PostgreSQL; sourced after lib.sh and web_lib.sh.
# Server I is named sI, with its web on port 18051+10*I and its profiler on 29071+10*I.
LOG=$T/sim/requests.jsonl
web_of() { echo "http://127.0.0.1:$((18051 + $1 * 10))"; }
prof_of() { echo "http://127.0.0.1:$((29071 + $1 * 10))"; }
now_ms() { date +%s%3N; }

# farm_seed N: bot1..botN in the farm's table (through a LevelDB store and zv-store copy, as an
# operator moves a farm in), game-sim started with their accounts and two more.
farm_seed() {
  pg_start
  SIM_ARGS="--time-scale $ZELVARK_TIME_SCALE" start_sim "$(bot_accounts $(($1 + 2)))"
  mkdir -p "$T/seed"
  seed_bots "$T/seed" "$1"
  "$STORE" copy "$T/seed/store" "$PGURL" > /dev/null || fail "copying the farm to PostgreSQL"
  export ZELVARK_STORE=$PGURL
}
# farm_start SERVERS N: N bots in the farm at time scale 20 and the servers 1..SERVERS on it,
# the operator logged in on each.
farm_start() {
  export ZELVARK_TIME_SCALE=${ZELVARK_TIME_SCALE:-20}
  farm_seed "$2"
  local i
  for i in $(seq "$1"); do supervise "$i"; done
  login_all "$1"
}
# supervise I: server I runs again after each of its ends (its timed stop comes every minute at
# time scale 20), as systemd's Restart=always does, until $T/sI.down exists.
supervise() {
  local i=$1 d=$T/s$1
  [ -d "$d" ] || d=$(workdir "s$i")
  rm -f "$T/s$i.down"
  (
    cd "$d"
    export ZELVARK_INSTANCE=s$i ZELVARK_WEB_PORT=$((18051 + i * 10)) ZELVARK_PROFILE_PORT=$((29071 + i * 10))
    while [ ! -e "$T/s$i.down" ]; do
      "$SERVER" >> "$T/s$i.out" 2>> "$T/s$i.err" &
      echo $! > "$T/s$i.pid"
      wait $! || true
      sleep 0.3
    done
  ) &
  PIDS+=($!)
  CLEANUP+=("stop_supervised $i")
}
# stop_supervised I: server I stops (and is not started again); the next test finds its ports free.
stop_supervised() {
  touch "$T/s$1.down"
  local p; p=$(cat "$T/s$1.pid" 2>/dev/null) || return 0
  kill -TERM "$p" 2>/dev/null || return 0
  for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$p" 2>/dev/null || true
}
# kill9 I: the server process is killed, and not started again.
kill9() { touch "$T/s$1.down"; kill -9 "$(cat "$T/s$1.pid")"; }
# login_all N: the operator's login cookie of each of servers 1..N into $T/jarI.
login_all() {
  local i
  for i in $(seq "$1"); do
    until curl -s -o /dev/null "$(web_of "$i")/api/uptime"; do sleep 0.2; done
    curl -s -c "$T/jar$i" -o /dev/null --data-urlencode "login=$ZELVARK_OPERATOR_LOGIN" \
      --data-urlencode "password=$ZELVARK_OPERATOR_PASSWORD" \
      --data-urlencode "control_word=$ZELVARK_OPERATOR_CONTROL_WORD" "$(web_of "$i")/api/login"
  done
}
list_of() { curl -s -m 5 -b "$T/jar$1" "$(web_of "$1")/list_bot/get"; }
# playing_with_figures I: how many bots server I's console lists as playing with their gold read.
playing_with_figures() { list_of "$1" | jq '[.[] | select(.health == "playing" and (.gold | tonumber) > 0)] | length' 2>/dev/null || echo 0; }
# held: the live leases by server, as "s1=100 s2=100".
held() {
  psql_ "SELECT coalesce(string_agg(owner || '=' || n, ' ' ORDER BY owner), '') FROM (SELECT owner, count(*) n
         FROM zv_lease WHERE owner IS NOT NULL AND expires > now() GROUP BY owner) x"
}
held_by() { psql_ "SELECT count(*) FROM zv_lease WHERE owner = '$1' AND expires > now()"; }
# wait_until SECONDS COMMAND...: polls until the command succeeds.
wait_until() {
  local n=$(($1 * 5))
  shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.2; done
  return 1
}
one_player() { python3 "$ROOT/tests/e2e/one_player.py" "$LOG" "$@"; }
