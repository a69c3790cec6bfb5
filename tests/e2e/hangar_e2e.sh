#!/usr/bin/env bash
# A started bot keeps its hangar current and its figures follow the game's; a hangar without
# the online line marks the bot's page unreadable.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
export ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim '[{"login":"alpha","password":"pa"}]'
d=$(workdir w)
"$STORE" "$d/store" set /bots/list '1'
"$STORE" "$d/store" set /bots/1 '{"is_auto_run":true,"login":"alpha","password":"pa","number":1}'
# The market has sold out its ladder: the bot buys no gold while the test watches it.
sim /_sim/state -d '{"login":"alpha","gold":4321,"market":{"step":7}}' >/dev/null
start_web_server "$d" a
log=$T/sim/requests.jsonl
sleep 4   # four scaled minutes
n=$(grep -c '"path":"/angar"' "$log" || true)
[ "$n" -ge 4 ] || fail "only $n hangar fetches in four scaled minutes"
ok "the hangar is fetched at least once a (scaled) minute: $n fetches"
# The tank parameters start at each bot's own point of their five (scaled) minutes.
for _ in $(seq 60); do grep -q '"path":"/pimp/' "$log" && break; sleep 0.1; done
grep -q '"path":"/pimp/' "$log" || fail "no tank upgrade request"
grep -q '"path":"/buildings"' "$log" || fail "the base never read /buildings"
ok "tank parameters and the base run"

# The figures on the operator's side follow the game's state within a (scaled) minute or two.
operator_login
curl -s -b "$T/jar" $W/list_bot/get | holds '"gold":"4321"' || fail "gold 4321 not in the list: $(curl -s -b "$T/jar" $W/list_bot/get)"
sim /_sim/state -d '{"login":"alpha","gold":777,"silver":50000,"fuel":33}' >/dev/null
figures() { echo "$(curl -s -b "$T/jar" $W/list_bot/get) $(curl -s -b "$T/jar" $W/api/bot/1/angar/silver)"; }
for _ in $(seq 60); do
  f=$(figures)
  [[ $f == *'"gold":"777"'* && $f == *'[Серебро: '[45]????']'* ]] && break
  sleep 0.1
done
[[ $f == *'"gold":"777"'* ]] || fail "gold did not follow the game: $f"
[[ $f == *'[Серебро: '[45]????']'* ]] || fail "silver did not follow the game: $f"
[[ $f =~ \"fuel\":\"(3[3-9]|[4-9][0-9])\" ]] || fail "fuel did not follow the game: $f"
ok "gold, silver and fuel follow the game's state: $f"

# Without the online line only this bot is marked: its page is unreadable, the server goes on,
# and the mark goes once the line is back.
health() { curl -s -b "$T/jar" $W/api/bot/1/health; }
sim /_sim/state -d '{"login":"alpha","online_line":false}' >/dev/null
for _ in $(seq 100); do [[ $(health) == *'"health":"page_unreadable"'* ]] && break; sleep 0.1; done
h=$(health)
[[ $h == *'"health":"page_unreadable"'* && $h == *'игроки онлайн'* ]] || fail "no unreadable mark: $h"
kill -0 $SERVER_PID 2>/dev/null || fail "a hangar page without the online line stopped the server"
sim /_sim/state -d '{"login":"alpha","online_line":true}' >/dev/null
for _ in $(seq 100); do [[ $(health) == *'"health":"playing"'* ]] && break; sleep 0.1; done
[[ $(health) == *'"health":"playing"'* ]] || fail "the mark stayed: $(health)"
ok "a hangar page without the online line marks the bot, not the server: $h"
echo "hangar: all passed"
