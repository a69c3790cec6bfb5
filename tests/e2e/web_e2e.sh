#!/usr/bin/env bash
# The operator logs in, adds a game account, sees it in the list and its mine on the API.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
start_demo
code=$(curl -s -o /dev/null -w '%{http_code}' $W/list_bot/get)
[ "$code" = 303 ] || fail "bot list without the cookie answered $code"
operator_login
code=$(curl -s -b "$T/jar" -o /dev/null -w '%{http_code}' -d 'login_bot=demo&password_bot=demo-password' $W/api/add_bot)
[ "$code" = 302 ] || fail "add_bot answered $code"
curl -s -b "$T/jar" $W/list_bot/get | holds '"name":"demo"' || fail "demo not in the list"
ok "login, add the demo account, see it in the list"
# The mine is built and its level shows on the API within a few scaled minutes.
for _ in $(seq 100); do
  lvl=$(curl -s -b "$T/jar" $W/api/bot/1/mine/level)
  [ "$lvl" != "[Уровень: 0]" ] && [ -n "$lvl" ] && break; sleep 0.2
done
echo "mine level: $lvl"
[ "$lvl" != "[Уровень: 0]" ] || fail "the mine never got a level"
curl -s -b "$T/jar" $W/api/bot/1/mine/log | holds "Шахта.пуск().фнРабота()" || fail "no mine log"
curl -s -b "$T/jar" $W/gui/bot/1/state | holds "demo" || fail "state page"
ok "the mine's level and log show on the API and the bot page"
echo "web: all passed"
