#!/usr/bin/env bash
# Load on the operator's web server: N stored bots playing against the simulated game site,
# the operator's cookie, then wrk on a figure route and on the bot list. Prints requests per
# second and the 99th-percentile latency of each; fails on any error or non-2xx/3xx answer.
# Usage: [BUILD=dir] bench/web_load.sh [N] [SECONDS] [TIME_SCALE]
N=${1:-200}; SECS=${2:-10}; SCALE=${3:-1}
source "$(dirname "$0")/../tests/e2e/lib.sh" "${BUILD:-$(dirname "$0")/../build}"
source "$ROOT/tests/e2e/web_lib.sh"
command -v wrk >/dev/null || fail "no wrk (ZELVARK_LOAD_TESTS=1 scripts/install-deps)"
export ZELVARK_TIME_SCALE=$SCALE
SIM_ARGS="--time-scale $SCALE" start_sim "$(bot_accounts "$N")"
d=$(workdir w)
seed_bots "$d" "$N"
# The server listens once every stored bot has logged in.
start_web_server "$d" srv 120
operator_login
cookie=$(awk '$6 == "login" {print "login=" $7}' "$T/jar")
[ -n "$cookie" ] || fail "no login cookie"
# wrk counts a redirect to the login page as a success: check the answers with the cookie first.
working=$(curl -s -H "Cookie: $cookie" $W/list_bot/get | grep -o '"isWork":"true"' | wc -l)
[ "$working" = "$N" ] || fail "$working of $N bots are working"
figure=/api/bot/1/angar/silver
curl -s -H "Cookie: $cookie" $W$figure | grep -q '^\[Серебро: [0-9]*\]$' || fail "$figure answered no silver"
echo "bots: $N, all working"

# load ROUTE: wrk on the route after 2 s to warm up; prints its figures, fails on errors.
load() {
  local out=$T/wrk.txt
  wrk -t2 -c50 -d2s -H "Cookie: $cookie" "$W$1" > /dev/null || fail "wrk on $1"
  wrk -t2 -c50 -d"${SECS}s" --latency -H "Cookie: $cookie" "$W$1" > "$out" || fail "wrk on $1"
  if grep -E 'Socket errors|Non-2xx' "$out"; then cat "$out"; fail "errors under load on $1"; fi
  echo "$1: $(awk '/^Requests\/sec/ {print $2}' "$out") requests/s, 99% latency $(awk '$1 == "99%" {print $2}' "$out"), $(grep -o '[0-9]* requests in [^,]*' "$out")"
}
load "$figure"
load /list_bot/get
