#!/usr/bin/env bash
# Load on the operator's web server: N stored bots playing against the simulated game site,
# the operator's cookie, then wrk on a figure route and on the bot list. Prints requests per
# second and the 99th-percentile latency of each; fails on any error or non-2xx/3xx answer.
# Usage: [BUILD=dir] bench/web_load.sh [N] [SECONDS] [TIME_SCALE]
N=${1:-200}; SECS=${2:-10}; SCALE=${3:-1}
source "$(dirname "$0")/../tests/e2e/lib.sh" "${BUILD:-$(dirname "$0")/../build}"
source "$ROOT/tests/e2e/web_lib.sh"
source "$ROOT/bench/load_lib.sh"
# The server listens once every stored bot has logged in.
start_farm 120
# wrk counts a redirect to the login page as a success: check the answers with the cookie first.
working=$(curl -s -H "Cookie: $cookie" $W/list_bot/get | grep -o '"isWork":"true"' | wc -l)
[ "$working" = "$N" ] || fail "$working of $N bots are working"
figure=/api/bot/1/angar/silver
curl -s -H "Cookie: $cookie" $W$figure | grep -q '^\[Серебро: [0-9]*\]$' || fail "$figure answered no silver"
echo "bots: $N, all working"

load "$figure"
load /list_bot/get
