#!/usr/bin/env bash
# Game sessions are kept across restarts: a restart with valid saved sessions sends no login
# walk; a session the game let lapse makes exactly one walk.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
export ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim "$(bot_accounts 2)"
d=$(workdir w)
seed_bots "$d" 2
log=$T/sim/requests.jsonl
walks() { grep -F '"method":"POST"' "$log" | grep -cF "\"login\":\"$1\"" || true; }
mains() { grep -cF '"path":"/","status"' "$log" || true; }
playing() {
  for _ in $(seq 100); do
    [ "$(curl -s -b "$T/jar" $W/list_bot/get | jq '[.[] | select(.health == "playing")] | length')" = 2 ] && return 0
    sleep 0.1
  done
  fail "the bots do not play: $(curl -s -b "$T/jar" $W/list_bot/get | jq -c '[.[].health]')"
}
restart() {
  kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
  start_web_server "$d" "$1"
  operator_login
  playing
}
start_web_server "$d" a
operator_login
playing
[ "$(walks bot1)" = 1 ] && [ "$(walks bot2)" = 1 ] || fail "first start: $(walks bot1) and $(walks bot2) walks"
m=$(mains)
restart b
[ "$(walks bot1)" = 1 ] && [ "$(walks bot2)" = 1 ] && [ "$(mains)" = "$m" ] || fail "a restart with saved sessions walked: $(walks bot1), $(walks bot2), main pages $m → $(mains)"
grep -qF 'продолжает сохранённую сессию' "$T/b.err" || fail "no message of the kept session"
ok "a restart with valid saved sessions sends no login walk"
sim /_sim/signout -d '{"login":"bot1"}' >/dev/null
restart c
[ "$(walks bot1)" = 2 ] && [ "$(walks bot2)" = 1 ] || fail "a lapsed session: $(walks bot1) and $(walks bot2) walks"
ok "a lapsed saved session makes exactly one walk"
echo "sessions: all passed"
