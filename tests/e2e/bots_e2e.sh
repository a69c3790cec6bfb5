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

# Every game page answers 300 ms late for the first start: one bot's fetches never overlap,
# two bots' do.
sim /_sim/fault -d '{"path":"*","kind":"slow","delay_ms":300}' >/dev/null
start_server "$d" a
wait_for "$T/a.out" "ИНФО  Сервер.Сервер.Пуск()" 20 || fail "server did not start"
log=$T/sim/requests.jsonl
sleep 2
sim /_sim/fault/clear -X POST >/dev/null
/usr/bin/python3 - "$log" <<'PY' || fail "fetch overlap"
import json, re, sys
by_session = {}
for line in open(sys.argv[1]):
    r = json.loads(line)
    m = re.search(r"JSESSIONID=([^;]+)", r.get("headers", {}).get("cookie", ""))
    if r.get("fault") == "slow" and m:
        by_session.setdefault(m.group(1), []).append(r["t"])
assert len(by_session) == 2, f"sessions: {len(by_session)}"
for ts in by_session.values():
    ts.sort()
    gaps = [b - a for a, b in zip(ts, ts[1:])]
    assert min(gaps) >= 295, f"one bot had two fetches in flight: gaps {gaps}"
a, b = by_session.values()
assert any(abs(x - y) < 300 for x in a for y in b), "two bots never fetched at once"
print(f"ok - one fetch at a time per bot, two bots at once ({len(a)} and {len(b)} slow answers)")
PY
# The walk of each bot: GET "/", GET of the sign-in link, the form POST with its fields in order.
for acc in alpha beta; do
  grep -F '"method":"POST"' "$log" | grep -F "\"login\":\"$acc\"" | grep -qF '"form_order":["id1_hf_0","login","password"]' \
    || fail "no form post for $acc"
done
[ "$(grep -c '"method":"GET","path":"/"' "$log" || true)" -ge 2 ] || grep -c '"path":"/"' "$log" >/dev/null || fail "no main page GET"
grep -q '"path":"/angar"' "$log" || fail "the auto-run bot never fetched /angar"
# The login's redirect reaches /angar with the client's agent; the hangar's own fetch follows.
for _ in $(seq 100); do grep -F '"path":"/angar"' "$log" | grep -qF 'Mozilla Firefox 106.1' && break; sleep 0.1; done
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
sim /_sim/fault/clear -X POST >/dev/null

# run_list LIST: starts on a fresh store holding that list (records for 1..3), stops, counts posts.
run_list() {
  local w; w=$(workdir "l$RANDOM"); local acc
  for i in 1 2 3; do
    acc=alpha; [ $i = 2 ] && acc=beta
    "$STORE" "$w/store" set /bots/$i "{\"login\":\"$acc\",\"password\":\"p${acc:0:1}\",\"number\":$i}"
  done
  "$STORE" "$w/store" set /bots/list "$1"
  local before; before=$(grep -c '"method":"POST"' "$log")
  start_server "$w" list
  if wait_started list 20; then
    kill -TERM $SERVER_PID; wait_exit $SERVER_PID 5 || true
    POSTS=$(( $(grep -c '"method":"POST"' "$log") - before ))
  else
    wait_exit $SERVER_PID 10 || true; POSTS=fatal
  fi
}
run_list '1;;3'; [ "$POSTS" = 2 ] || fail "1;;3 logged in $POSTS bots"
run_list '2;2'; [ "$POSTS" = 1 ] || fail "2;2 logged in $POSTS bots"
run_list '1;x'; [ "$POSTS" = fatal ] && [ "$ST" != 0 ] || fail "a damaged list did not stop the start"
grep -qF "СловарьБотов.load(): при получении номера бота, ош=" "$T/list.out" || fail "no damaged-list message"
run_list '1;7'; [ "$POSTS" = fatal ] && [ "$ST" != 0 ] || fail "a missing record did not stop the start"
grep -qF "ЗагрузитьЗелБот(): bot '7' not found in store" "$T/list.out" || fail "no missing-record message"
ok "stored lists 1;;3 and 2;2 load their bots once; a damaged list or record stops the start"

# A main page without the sign-in line: one GET of /angar, no POST.
sim /_sim/state -d '{"login":"alpha","signin_line":false}' >/dev/null
before_post=$(grep -c '"method":"POST"' "$log"); before_angar=$(grep -c '"path":"/angar"' "$log")
run_list '1'
[ "$(( $(grep -c '"method":"POST"' "$log") - before_post ))" = 0 ] || fail "a form was posted without a sign-in line"
[ "$(( $(grep -c '"path":"/angar"' "$log") - before_angar ))" -ge 1 ] || fail "no /angar after a main page without sign-in"
sim /_sim/state -d '{"login":"alpha","signin_line":true}' >/dev/null
ok "a main page without the sign-in line goes straight to /angar"

# A 500 on the sign-in page (no form line) and a refused connection fail the walk.
sim /_sim/fault -d '{"path":"/signin","kind":"status","status":500}' >/dev/null
run_list '1'; [ "$POSTS" = fatal ] || fail "a 500 sign-in page did not fail"
grep -qF "NewZelBot(): in make IBotNet, err=" "$T/list.out" || fail "500: no wrapped message"
sim /_sim/fault/clear -X POST >/dev/null
ZELVARK_GAME_ORIGIN=https://127.0.0.1:9 run_list '1'; [ "$POSTS" = fatal ] || fail "a refused connection did not fail"
grep -qF "БотСетьЛогин.подключить(): при получении главной страницы, err=" "$T/list.out" || fail "refused: no wrapped message"
ok "a 500 sign-in page and a refused connection fail the walk with wrapped messages"

# A SIGTERM while the stored bots are still logging in is honoured: status 0, nothing fatal.
sim /_sim/fault -d '{"path":"*","kind":"slow","delay_ms":3000}' >/dev/null
start_server "$d" e
wait_for "$T/e.err" 'НовЗелБотСеть(): имя="alpha"' 10 || fail "no login began"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop during the load"
[ "$ST" = 0 ] || fail "a stop during the load exited $ST"
grep -q ПАНИК "$T/e.out" && fail "a stop during the load was fatal"
grep -qF "Keeper.run(): sys_sig=terminated" "$T/e.out" || fail "the signal was not taken"
sim /_sim/fault/clear -X POST >/dev/null
ok "a SIGTERM during the bots' login ends the process with status 0"
echo "bots: all passed"
