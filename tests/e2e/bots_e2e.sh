#!/usr/bin/env bash
# Stored bots log in to the game simulator at start and come back after a restart; a bot whose
# login fails holds up no other and never stops the server.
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
    try:
        r = json.loads(line)
    except ValueError:
        continue  # the line game-sim is writing now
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
# Piped logs end in grep -c, which reads them whole: grep -q would stop early and the writer's
# SIGPIPE would count as a failure under pipefail.
for acc in alpha beta; do
  grep -F '"method":"POST"' "$log" | grep -F "\"login\":\"$acc\"" | grep -cF '"form_order":["id1_hf_0","login","password"]' >/dev/null \
    || fail "no form post for $acc"
done
[ "$(grep -c '"method":"GET","path":"/"' "$log" || true)" -ge 2 ] || grep -c '"path":"/"' "$log" >/dev/null || fail "no main page GET"
grep -q '"path":"/angar"' "$log" || fail "the auto-run bot never fetched /angar"
# The login's redirect reaches /angar with the client's agent; the hangar's own fetch follows.
for _ in $(seq 100); do grep -F '"path":"/angar"' "$log" | grep -cF 'Mozilla Firefox 106.1' >/dev/null && break; sleep 0.1; done
grep -F '"path":"/angar"' "$log" | grep -cF 'Mozilla Firefox 106.1' >/dev/null || fail "page fetch without the fetcher's agent"
grep -F '"method":"POST"' "$log" | grep -cF '"user-agent":"Mozilla Firefox 106.1"' >/dev/null || fail "login without the browser's agent"
grep -qF 'ZelVark/' "$log" && fail "a request named the software"
grep -F 'pa' "$T/a.out" "$T/a.err" | grep -cF '"pa"' >/dev/null && fail "a password reached the log"
ok "two stored bots logged in at start"

kill -TERM $SERVER_PID; wait_exit $SERVER_PID 5 || fail "no stop"
before=$(grep -c '"method":"POST"' "$log")
start_server "$d" b
wait_for "$T/b.out" "ИНФО  Сервер.Сервер.Пуск()" 20 || fail "restart did not start"
# posts_since N WANT: waits (5 s at most) until WANT form posts followed the first N.
posts_since() {
  for _ in $(seq 50); do [ $(( $(grep -c '"method":"POST"' "$log") - $1 )) -ge "$2" ] && break; sleep 0.1; done
  echo $(( $(grep -c '"method":"POST"' "$log") - $1 ))
}
# Both go on with the sessions the first start saved: no new walk.
wait_for "$T/b.err" 'бот "alpha" продолжает сохранённую сессию' 10 || fail "alpha did not go on with its session"
wait_for "$T/b.err" 'бот "beta" продолжает сохранённую сессию' 10 || fail "beta did not go on with its session"
[ "$(posts_since "$before" 0)" = 0 ] || fail "a restart with saved sessions walked again"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 5 || fail "no stop"
[ "$("$STORE" "$d/store" get /bots/list)" = "1;2" ] || fail "list changed"
ok "a restart keeps both bots"

# A bot whose login walk fails is logged with the wrapped messages and tried again later; the
# server keeps running.
sim /_sim/fault -d '{"path":"*","kind":"no_form"}' >/dev/null
for i in 1 2; do "$STORE" "$d/store" del /sessions/$i; done  # no saved session to go on with
start_server "$d" c
wait_for "$T/c.err" "не вошёл в игру (неожиданная страница при входе)" 10 || fail "failed walk: no message"
grep -qF "NewZelBot(): in make IBotNet, err=" "$T/c.err" || fail "no wrapped login error"
grep -qF "БотСетьЛогин.подключить(): при выполнении логина, err=" "$T/c.err" || fail "no walk message"
kill -0 $SERVER_PID 2>/dev/null || fail "a failing walk stopped the server"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 5 || fail "no stop"
[ "$ST" = 0 ] || fail "failed walk: exit $ST"
ok "a failing walk is logged with its wrapped messages and the server keeps running"
sim /_sim/fault/clear -X POST >/dev/null

# run_list LIST [WANT [TEXT]]: starts on a fresh store holding that list (records for 1..3),
# waits for WANT form posts (1) and for TEXT on the plain log, stops, counts the posts;
# POSTS=fatal when the start ended by itself.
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
    posts_since "$before" "${2:-1}" >/dev/null
    [ -n "${3:-}" ] && { wait_for "$T/list.err" "$3" 10 || true; }
    sleep 0.3
    kill -TERM $SERVER_PID; wait_exit $SERVER_PID 5 || true
    POSTS=$(( $(grep -c '"method":"POST"' "$log") - before ))
    LIST=$("$STORE" "$w/store" get /bots/list)
  else
    wait_exit $SERVER_PID 10 || true; POSTS=fatal
  fi
}
run_list '1;;3' 2; [ "$POSTS" = 2 ] || fail "1;;3 logged in $POSTS bots"
run_list '2;2'; [ "$POSTS" = 1 ] || fail "2;2 logged in $POSTS bots"
run_list '1;x'; [ "$POSTS" = fatal ] && [ "$ST" != 0 ] || fail "a damaged list did not stop the start"
grep -qF "СловарьБотов.load(): при получении номера бота, ош=" "$T/list.out" || fail "no damaged-list message"
run_list '1;7'; [ "$POSTS" = 1 ] || fail "a missing record held up bot 1: $POSTS posts"
grep -qF "ЗагрузитьЗелБот(): bot '7' not found in store" "$T/list.out" || fail "no missing-record message"
[ "$LIST" = "1;7" ] || fail "the list lost the missing record's number: $LIST"
ok "stored lists 1;;3 and 2;2 load their bots once; a damaged list stops the start, a missing record only its bot"

# A main page without the sign-in line: one GET of /angar, no POST.
sim /_sim/state -d '{"login":"alpha","signin_line":false}' >/dev/null
before_post=$(grep -c '"method":"POST"' "$log"); before_angar=$(grep -c '"path":"/angar"' "$log")
run_list '1' 0
for _ in $(seq 50); do [ "$(( $(grep -c '"path":"/angar"' "$log") - before_angar ))" -ge 1 ] && break; sleep 0.1; done
[ "$(( $(grep -c '"method":"POST"' "$log") - before_post ))" = 0 ] || fail "a form was posted without a sign-in line"
[ "$(( $(grep -c '"path":"/angar"' "$log") - before_angar ))" -ge 1 ] || fail "no /angar after a main page without sign-in"
sim /_sim/state -d '{"login":"alpha","signin_line":true}' >/dev/null
ok "a main page without the sign-in line goes straight to /angar"

# A 500 on the sign-in page and a refused connection fail the walk: the site does not answer.
sim /_sim/fault -d '{"path":"/signin","kind":"status","status":500}' >/dev/null
run_list '1' 0 "не вошёл в игру"; [ "$POSTS" = 0 ] || fail "a 500 sign-in page: $POSTS posts"
grep -qF "не вошёл в игру (игровой сайт не отвечает), следующая попытка через 1m0s" "$T/list.err" || fail "500: no site message"
grep -qF "NewZelBot(): in make IBotNet, err=" "$T/list.err" || fail "500: no wrapped message"
sim /_sim/fault/clear -X POST >/dev/null
ZELVARK_GAME_ORIGIN=https://127.0.0.1:9 run_list '1' 0 "не вошёл в игру"; [ "$POSTS" = 0 ] || fail "a refused connection: $POSTS posts"
grep -qF "БотСетьЛогин.подключить(): при получении главной страницы, err=" "$T/list.err" || fail "refused: no wrapped message"
grep -qF "игровой сайт не отвечает" "$T/list.err" || fail "refused: not taken as the site not answering"
ok "a 500 sign-in page and a refused connection fail the walk with wrapped messages, the server goes on"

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
