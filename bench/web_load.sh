#!/usr/bin/env bash
# Load on the operator's web server: N stored bots playing against the simulated game site,
# the operator's cookie, then wrk on a figure route and on the bot list. Prints requests per
# second and the 99th-percentile latency of each; fails on any error or non-2xx/3xx answer.
# Usage: [BUILD=dir] bench/web_load.sh [N] [SECONDS] [TIME_SCALE] [WARMUP]
#   WARMUP: seconds of play after the last login before the load (the start's first passes)
N=${1:-200}; SECS=${2:-10}; SCALE=${3:-1}; WARMUP=${4:-0}
source "$(dirname "$0")/../tests/e2e/lib.sh" "${BUILD:-$(dirname "$0")/../build}"
source "$ROOT/tests/e2e/web_lib.sh"
source "$ROOT/bench/load_lib.sh"
# wrk counts a redirect to the login page as a success: start_farm checks the answers with the
# cookie first.
start_farm 120
figure=/api/bot/1/angar/silver
curl -s -H "Cookie: $cookie" $W$figure | grep -q '^\[Серебро: [0-9]*\]$' || fail "$figure answered no silver"
echo "bots: $N, all working"
sleep "$WARMUP"

load "$figure"
load /list_bot/get
