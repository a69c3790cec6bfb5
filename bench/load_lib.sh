# Shared by the runs of wrk on the operator's web server; sourced after tests/e2e/lib.sh and
# web_lib.sh, with N, SECS and SCALE set.
command -v wrk >/dev/null || fail "no wrk (ZELVARK_LOAD_TESTS=1 scripts/install-deps)"
# Each on cores of its own, as bench/login.sh does, so that the figures do not depend on where
# the scheduler puts them: the server (2 cores), game-sim, wrk.
SERVER=$(pinned "${SERVER_CPUS:-0,1}" "$SERVER" server.sh)
GAMESIM=$(pinned "${SIM_CPUS:-2}" "$GAMESIM" sim.sh)
WRK_CPUS=${WRK_CPUS:-4,5}

# start_farm SECONDS: N stored bots playing against game-sim at time scale SCALE, every one
# logged in within SECONDS (bots log in in the background of a listening server), and the
# operator's cookie in $cookie.
start_farm() {
  export ZELVARK_TIME_SCALE=$SCALE
  # Seeded first: the battle timetable counts from game-sim's start.
  local d; d=$(workdir w)
  seed_bots "$d" "$N"
  SIM_ARGS="--time-scale $SCALE" start_sim "$(bot_accounts "$N")"
  # BATTLE_IN: the next battle this many game seconds after game-sim's start (see bench/README.md).
  [ -z "${BATTLE_IN:-}" ] || sim /_sim/battles -d "{\"next_in_s\":$BATTLE_IN}" >/dev/null || fail "the battle timetable"
  start_web_server "$d" srv "$1"
  operator_login
  cookie=$(awk '$6 == "login" {print "login=" $7}' "$T/jar")
  [ -n "$cookie" ] || fail "no login cookie"
  local working=0
  for _ in $(seq $(( $1 * 10 ))); do
    working=$(curl -s -H "Cookie: $cookie" "$W/list_bot/get" | { grep -o '"isWork":"true"' || true; } | wc -l)
    [ "$working" = "$N" ] && return 0
    sleep 0.1
  done
  fail "$working of $N bots are working"
}

# load ROUTE: wrk on the route after 2 s to warm up; prints its figures, fails on errors.
load() {
  local out=$T/wrk.txt
  # As a browser asks: gzip accepted.
  taskset -c "$WRK_CPUS" wrk -t2 -c50 -d2s -H "Cookie: $cookie" -H "Accept-Encoding: gzip" "$W$1" > /dev/null || fail "wrk on $1"
  taskset -c "$WRK_CPUS" wrk -t2 -c50 -d"${SECS}s" --latency -H "Cookie: $cookie" -H "Accept-Encoding: gzip" "$W$1" > "$out" || fail "wrk on $1"
  if grep -E 'Socket errors|Non-2xx' "$out"; then cat "$out"; fail "errors under load on $1"; fi
  echo "$1: $(awk '/^Requests\/sec/ {print $2}' "$out") requests/s, 50% $(awk '$1 == "50%" {print $2}' "$out"), 99% latency $(awk '$1 == "99%" {print $2}' "$out"), $(grep -o '[0-9]* requests in [^,]*' "$out")"
}
