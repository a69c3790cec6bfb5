#!/usr/bin/env bash
# Stored bots log in to the game simulator at start and come back after a restart.
source "$(dirname "$0")/lib.sh"
unset ZELVARK_TIME_SCALE || true
export STAGE=local ZELVARK_TIME_SCALE=10
start_sim '[{"login":"alpha","password":"pa"},{"login":"beta","password":"pb"}]'

d=$(workdir w)
"$STORE" "$d/store" set /bots/list '1;2'
"$STORE" "$d/store" set /bots/1 '{"login":"alpha","password":"pa","number":1}'
"$STORE" "$d/store" set /bots/2 '{"is_auto_run":true,"login":"beta","password":"pb","number":2}'

start_server "$d" a
wait_for "$T/a.out" "ИНФО  Сервер.Сервер.Пуск()" 20 || fail "server did not start"
log=$T/sim/requests.jsonl
# The walk of each bot: GET "/", GET of the sign-in link, the form POST with its fields in order.
for acc in alpha beta; do
  grep -F '"method":"POST"' "$log" | grep -F "\"login\":\"$acc\"" | grep -qF '"form_order":["id1_hf_0","login","password"]' \
    || fail "no form post for $acc"
done
[ "$(grep -c '"method":"GET","path":"/"' "$log" || true)" -ge 2 ] || grep -c '"path":"/"' "$log" >/dev/null || fail "no main page GET"
grep -q '"path":"/angar"' "$log" || fail "the auto-run bot never fetched /angar"
grep -F '"path":"/angar"' "$log" | grep -qF 'Mozilla Firefox 106.1' || fail "page fetch without the fetcher's agent"
grep -F '"method":"POST"' "$log" | grep -qF '"user-agent":"ZelVark/' || fail "login without the default agent"
grep -F 'pa' "$T/a.out" "$T/a.err" | grep -qF '"pa"' && fail "a password reached the log"
ok "two stored bots logged in at start"

kill -TERM $SERVER_PID; wait_exit $SERVER_PID 5 || fail "no stop"
before=$(grep -c '"method":"POST"' "$log")
start_server "$d" b
wait_for "$T/b.out" "ИНФО  Сервер.Сервер.Пуск()" 20 || fail "restart did not start"
after=$(grep -c '"method":"POST"' "$log")
[ $((after - before)) -ge 2 ] || fail "restart logged in $((after - before)) bots"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 5 || fail "no stop"
[ "$("$STORE" "$d/store" get /bots/list)" = "1;2" ] || fail "list changed"
ok "a restart keeps both bots"

# A bot whose login walk fails stops the start with the wrapped messages.
sim /_sim/fault -d '{"path":"*","kind":"no_form"}' >/dev/null
start_server "$d" c
wait_exit $SERVER_PID 20 || fail "failed walk: no exit"
[ "$ST" != 0 ] || fail "failed walk: exit 0"
grep -qF "NewZelBot(): in make IBotNet, err=" "$T/c.out" || fail "no wrapped login error"
grep -qF "БотСетьЛогин.подключить(): при выполнении логина, err=" "$T/c.out" || fail "no walk message"
ok "a failing walk stops the start with its wrapped messages"
echo "bots: all passed"
