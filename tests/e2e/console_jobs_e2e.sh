#!/usr/bin/env bash
# A bulk add of 1,000 lines cut by a restart completes after it, and job numbers differ across
# restarts; the adds and logins of that first hour are found by date range, page after page
# backwards, and the events' share of the store stays under its bound.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
N=1000
# The server's life is 20 scaled minutes: two real minutes here.
export ZELVARK_TIME_SCALE=10
printf '#!/bin/sh\nexec nice -n 15 %q "$@"\n' "$GAMESIM" > "$T/sim.sh"
chmod +x "$T/sim.sh"
GAMESIM=$T/sim.sh
SIM_ARGS="--time-scale 10" start_sim "$(bot_accounts $N)"
d=$(workdir w)
start_web_server "$d" srv 20
operator_login
t0=$(curl -s -b "$T/jar" "$W/api/bots" | jq .now)
for i in $(seq $N); do printf 'bot%d;pw%d\n' "$i" "$i"; done > "$T/lines.txt"
loc=$(curl -s -o /dev/null -w '%{redirect_url}' -b "$T/jar" --data-urlencode "lines@$T/lines.txt" "$W/gui/add_bots")
[ "${loc##*/}" = 1 ] || fail "the first job is not number 1: $loc"
job() { curl -s -b "$T/jar" "$W/api/add_bots/$1"; }
started=$(date +%s.%N)
for _ in $(seq 600); do [ "$(job 1 | jq .added)" -ge 300 ] 2>/dev/null && break; sleep 0.1; done
cut=$(job 1 | jq -c '{added, waiting}')
kill -TERM "$SERVER_PID"; wait_exit "$SERVER_PID" 20 || fail "the server did not stop"
ok "job 1 cut by a restart at $cut"

start_web_server "$d" srv2 60
operator_login
for _ in $(seq 1200); do [ "$(job 1 | jq .done)" = true ] && break; sleep 0.1; done
done_at=$(date +%s.%N)
res=$(job 1 | jq -c '{done, added, exists, failed, waiting}')
[ "$res" = '{"done":true,"added":1000,"exists":0,"failed":0,"waiting":0}' ] || fail "job 1 after the restart: $res"
[ "$(curl -s -b "$T/jar" "$W/api/bots" | jq '.rows | length')" = $N ] || fail "not $N bots in the farm"
ok "job 1 completed after the restart: $res, in $(printf '%.0f' "$(echo "$done_at - $started" | bc)") s from its start"
loc=$(curl -s -o /dev/null -w '%{redirect_url}' -b "$T/jar" --data-urlencode "lines=bot1;pw1" "$W/gui/add_bots")
[ "${loc##*/}" = 2 ] || fail "the job after the restart is not number 2: $loc"
for _ in $(seq 50); do [ "$(job 2 | jq .done)" = true ] && break; sleep 0.1; done
[ "$(job 2 | jq -r '.lines[0].result')" = exists ] || fail "job 2: $(job 2)"
ok "the next job is number 2, its line 'уже есть'"

# The first hour's adds and logins by date range, 200 a page, backwards.
page_all() {
  local kind=$1 before="" n=0 pages=0
  : > "$T/$kind.txt"
  while :; do
    out=$(curl -s -b "$T/jar" "$W/api/events?kind=$kind&from=$t0&to=$(( t0 + 3600000 ))&limit=200${before:+&before=$before}")
    jq -r '.events[].bot' <<<"$out" >> "$T/$kind.txt"
    pages=$(( pages + 1 ))
    before=$(jq -r '.next' <<<"$out")
    [ -n "$before" ] || break
  done
  echo "$(sort -un "$T/$kind.txt" | wc -l) $pages"
}
read -r added pages <<<"$(page_all added)"
[ "$added" = $N ] || fail "$added bots added in the first hour, not $N"
read -r logins lpages <<<"$(page_all login)"
[ "$logins" = $N ] || fail "$logins bots logged in in the first hour, not $N"
ok "the first hour's adds of $added bots ($pages pages) and logins of $logins ($lpages pages) found by date range"
share=$(curl -s -b "$T/jar" "$W/api/events?limit=1" | jq -c '{bytes, limitBytes, oldestMs}')
kill -TERM "$SERVER_PID"; wait_exit "$SERVER_PID" 20 || fail "the server did not stop"
ondisk=$("$STORE" "$d/store" list | awk '/^\/events\// { n += length($0) } END { print n + 0 }')
[ "$(jq '.bytes <= .limitBytes' <<<"$share")" = true ] || fail "the journal's share: $share"
ok "the events' share of the store: $share; their keys in the store: $ondisk bytes; store directory $(du -sk "$d/store" | cut -f1) KB"
echo "console jobs: all passed"
