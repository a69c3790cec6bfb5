#!/usr/bin/env bash
# The operator's bot list with N stored bots playing against the simulated game site: the bytes
# and time of a first load (the page and its full list) and of the refreshes that follow (only
# what changed), in curl and in headless Chromium, then wrk on the list page and on the list
# route, first and refresh. Prints
# each figure; fails on any error or non-2xx/3xx answer.
# Usage: [BUILD=dir] [WARMUP=s] [BATTLE_IN=s] bench/console_load.sh [N] [SECONDS] [TIME_SCALE]
#   WARMUP  seconds of play after every bot plays, before anything is measured (default 0: the
#           start's first round of page fetches falls into the figures). The server ends its
#           life after 20 scaled minutes: at time scale 10 the whole run fits with WARMUP=15.
N=${1:-1000}; SECS=${2:-10}; SCALE=${3:-1}
source "$(dirname "$0")/../tests/e2e/lib.sh" "${BUILD:-$(dirname "$0")/../build}"
source "$ROOT/tests/e2e/web_lib.sh"
source "$ROOT/bench/load_lib.sh"
# The server listens once every stored bot has logged in.
start_farm 600
playing() { curl -s -H "Cookie: $cookie" "$W/api/bots" | jq '.summary.bots.playing'; }
for _ in $(seq 600); do [ "$(playing)" = "$N" ] && break; sleep 0.5; done
[ "$(playing)" = "$N" ] || fail "$(playing) of $N bots are playing"
echo "bots: $N, all playing, time scale $SCALE"
sleep "${WARMUP:-0}"

# get PATH: bytes as sent with gzip, bytes of the body, and the time of one request.
get() {
  local gz plain
  gz=$(curl -s -o /dev/null --compressed -H 'Accept-Encoding: gzip' -H "Cookie: $cookie" \
    -w '%{size_download} %{time_total}' "$W$1") || fail "GET $1"
  plain=$(curl -s -o /dev/null -H "Cookie: $cookie" -w '%{size_download} %{time_total}' "$W$1") || fail "GET $1"
  echo "$1: ${gz% *} bytes gzip in ${gz#* } s; ${plain% *} bytes plain in ${plain#* } s"
}
echo "-- first load"
get /gui/list_bot
get /static/app.js
get /static/app.css
get /api/bots
v=$(curl -s -H "Cookie: $cookie" "$W/api/bots" | jq -r .version)
echo "-- refreshes, one every 5 s as the page asks"
for i in 1 2 3; do
  sleep 5
  out=$(curl -s -H "Cookie: $cookie" "$W/api/bots?since=$v")
  echo "refresh $i: $(jq '.rows | length' <<<"$out") rows changed of $N, $(jq '.removed | length' <<<"$out") removed"
  get "/api/bots?since=$v"
  v=$(jq -r .version <<<"$out")
done

if command -v chromium >/dev/null; then
  echo "-- in headless Chromium"
  /usr/bin/python3 -u "$ROOT/bench/console_page_time.py" $W "$N" || fail "the list in Chromium"
fi

echo "-- wrk -t2 -c50 for ${SECS} s"
load /gui/list_bot
load /api/bots
v=$(curl -s -H "Cookie: $cookie" "$W/api/bots" | jq -r .version)
load "/api/bots?since=$v"
# For comparison, the list the form endpoint gives (every figure of every bot, each time); its
# errors do not fail this run.
taskset -c "$WRK_CPUS" wrk -t2 -c50 -d"${SECS}s" --latency -H "Cookie: $cookie" "$W/list_bot/get" > "$T/wrk.txt" || fail "wrk on /list_bot/get"
echo "/list_bot/get: $(awk '/^Requests\/sec/ {print $2}' "$T/wrk.txt") requests/s, 99% latency $(awk '$1 == "99%" {print $2}' "$T/wrk.txt"); $(grep -h 'Socket errors' "$T/wrk.txt" || echo 'no socket errors')"
