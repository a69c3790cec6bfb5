#!/usr/bin/env bash
# The operator's door as a neighbour would try it: cross-site posts with the operator's cookie,
# an old cookie after log-out and after a restart, "/bot/stat" right after a start, HEAD, bots
# that do not exist, oversized logins, SIGUSR1/SIGUSR2, the console log level, and TLS on the
# listener with a certificate made here.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
export ZELVARK_TIME_SCALE=20
SIM_ARGS="--time-scale 20" start_sim "$(bot_accounts 1)"
d=$(workdir w)
seed_bots "$d" 1
code() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
field() { curl -s -b "$T/jar" "$W/list_bot/get" | jq -r ".[0].$1"; }
# becomes NAME VALUE: the list (made anew at most once a second) shows the bot's NAME as VALUE.
becomes() {
  for _ in $(seq 30); do [ "$(field "$1")" = "$2" ] && return 0; sleep 0.1; done
  return 1
}
playing() {
  for _ in $(seq 100); do [ "$(field health)" = playing ] && return 0; sleep 0.1; done
  fail "the bot does not play: $(curl -s -b "$T/jar" "$W/list_bot/get")"
}
# stat_now NAME: POST /bot/stat at once; fails past a second.
stat_now() {
  local t; t=$(curl -s -b "$T/jar" -o "$T/stat.json" -w '%{time_total}' -d bot_number=1 "$W/bot/stat")
  jq -e '.isAuto == "true"' "$T/stat.json" >/dev/null || fail "$1: /bot/stat answered $(cat "$T/stat.json")"
  awk -v t="$t" 'BEGIN { exit !(t < 1.0) }' || fail "$1: /bot/stat took $t s"
  echo "$1: /bot/stat in $t s"
}

# ---- /bot/stat at once after a start, with the game's hangar slow ----
start_web_server "$d" a
operator_login
sim /_sim/fault -d '{"path":"/angar","kind":"slow","delay_ms":5000}' >/dev/null
stat_now "first start"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
start_web_server "$d" b
operator_login
stat_now "restart with a saved session"
sim /_sim/fault/clear -X POST >/dev/null
ok "/bot/stat answers within a second of the server being ready, also after a restart"
playing

# ---- cross-site requests ----
for h in "Origin: http://evil.example" "Origin: http://127.0.0.1:8080" "Sec-Fetch-Site: cross-site" "Sec-Fetch-Site: same-site"; do
  c=$(code -b "$T/jar" -H "$h" -X POST "$W/gui/bot/1/stop")
  [ "$c" = 403 ] || fail "a stop with '$h' answered $c"
  c=$(code -b "$T/jar" -H "$h" -d 'login_bot=evil&password_bot=x' "$W/api/add_bot")
  [ "$c" = 403 ] || fail "an add with '$h' answered $c"
done
sleep 1
[ "$(field isWork)" = true ] && [ "$(field health)" = playing ] || fail "the bot stopped: $(field health)"
[ "$(curl -s -b "$T/jar" "$W/list_bot/get" | jq length)" = 1 ] || fail "a bot was added cross-site"
grep -qF 'ВНИМА СервВеб.POST /gui/bot/1/stop: запрос с другого сайта отклонён, Origin=http://evil.example' "$T/b.out" \
  || fail "no warning of the refused request"
# The operator's own page (its Origin and Sec-Fetch-Site) and a plain client act.
c=$(code -b "$T/jar" -H "Origin: $W" -H 'Sec-Fetch-Site: same-origin' -X POST "$W/gui/bot/1/auto_off")
[ "$c" = 303 ] && becomes isAuto false || fail "the operator's own page: $c, auto $(field isAuto)"
c=$(code -b "$T/jar" -X POST "$W/gui/bot/1/auto_on")
[ "$c" = 303 ] && becomes isAuto true || fail "a plain client: $c, auto $(field isAuto)"
[ "$(code -b "$T/jar" "$W/gui/list_bot")" = 200 ] || fail "the list page"
curl -s -D - -o /dev/null --data-urlencode "login=$ZELVARK_OPERATOR_LOGIN" --data-urlencode "password=$ZELVARK_OPERATOR_PASSWORD" \
  --data-urlencode "control_word=$ZELVARK_OPERATOR_CONTROL_WORD" "$W/api/login" \
  | grep -qi '^set-cookie: login=.*; HttpOnly; SameSite=Strict.$' || fail "the login cookie is not SameSite=Strict"
ok "cross-site posts answer 403 and the bot keeps playing; the operator's page and a plain client work"

# ---- log-out revokes the cookie, also across a restart ----
old=$(awk '$6 == "login" { print $7 }' "$T/jar")
cp "$T/jar" "$T/jar.other"
operator_login  # a second login, another browser
other=$(awk '$6 == "login" { print $7 }' "$T/jar")
[ -n "$old" ] && [ "$old" != "$other" ] || fail "no two distinct login cookies"
[ "$(code -b "login=$old" "$W/gui/list_bot")" = 200 ] || fail "the old cookie before log-out"
[ "$(code -b "login=$old" -X POST "$W/api/logout")" = 303 ] || fail "log-out"
for p in /gui/list_bot /list_bot/get /api/farm /gui/bot/1/state; do
  [ "$(code -b "login=$old" "$W$p")" = 303 ] || fail "the logged-out cookie still opens $p"
done
[ "$(code -b "login=$old" -X POST "$W/gui/bot/1/stop")" = 303 ] || fail "the logged-out cookie still acts"
[ "$(code -b "login=$other" "$W/gui/list_bot")" = 200 ] || fail "the other login ended too"
sleep 1.2
[ "$(field isWork)" = true ] || fail "the bot was stopped by the logged-out cookie"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
start_web_server "$d" c
[ "$(code -b "login=$old" "$W/gui/list_bot")" = 303 ] || fail "after a restart the logged-out cookie opens the list"
[ "$(code -b "login=$other" "$W/gui/list_bot")" = 200 ] || fail "after a restart the other login is gone"
ok "after log-out, and after a restart, the old cookie opens nothing; another login goes on"

# ---- HEAD, bots that do not exist, oversized texts ----
for p in /gui/login /static/app.js /api/uptime; do
  get=$(curl -s -b "$T/jar" "$W$p" | wc -c)
  head=$(curl -s -I -b "$T/jar" "$W$p")
  echo "$head" | head -1 | grep -q ' 200' || fail "HEAD $p: $(echo "$head" | head -1)"
  echo "$head" | grep -qi "^content-length: $get" || fail "HEAD $p: length is not GET's $get"
done
[ "$(curl -s -I "$W/no/such" | head -1 | awk '{print $2}')" = 404 ] || fail "HEAD of an unknown path"
for p in /gui/bot/999/state /gui/bot/abc/state /api/bot/999/health; do
  [ "$(code -b "$T/jar" "$W$p")" = 404 ] || fail "$p answered $(code -b "$T/jar" "$W$p")"
done
curl -s -b "$T/jar" "$W/gui/bot/999/state" | holds 'Бот не найден' || fail "the missing bot's text"
long=$(head -c 100000 /dev/zero | tr '\0' 'L')
curl -s --data-urlencode "login=$long" --data-urlencode "password=x" "$W/api/login" | holds 'длиннее 256 байт' || fail "a 100 KB login"
h=$(curl -s -D - -o "$T/add.html" -b "$T/jar" --data-urlencode "login_bot=$long" --data-urlencode "password_bot=x" "$W/api/add_bot")
grep -qF 'Бот не добавлен: логин или пароль длиннее 256 байт.' "$T/add.html" || fail "a 100 KB bot login: $(head -c 300 "$T/add.html")"
h=$(curl -s -D - -o /dev/null -b "$T/jar" --data-urlencode "password=$(head -c 300 /dev/zero | tr '\0' 'p')" "$W/gui/bot/1/password")
n=$(echo "$h" | grep -i '^set-cookie: zv_notice=' | wc -c)
echo "$h" | grep -qi '^set-cookie: zv_notice=.*%d0%b4%d0%bb%d0%b8%d0%bd%d0%bd%d0%b5%d0%b5' || fail "no notice of a long password"
[ "$n" -lt 2500 ] || fail "a notice cookie of $n bytes"
ok "HEAD as GET without a body; 404 for bots that do not exist; logins and passwords over 256 bytes refused clearly"

# ---- SIGUSR1, SIGUSR2; one entry a line ----
kill -USR1 $SERVER_PID; kill -USR2 $SERVER_PID; sleep 0.5
kill -0 $SERVER_PID 2>/dev/null || fail "SIGUSR1/SIGUSR2 ended the server"
[ "$(code "$W/api/uptime")" = 200 ] || fail "no answer after SIGUSR1/SIGUSR2"
grep -qF 'ИНФО  Ядро.Keeper.run(): сигнал user defined signal 1 не останавливает сервер' "$T/c.out" || fail "SIGUSR1 not logged"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
[ "$ST" = 0 ] || fail "stop status $ST"
grep -qF "ИНФО  Хранилище.Хранилище.закрыть(): БД закрыта" "$T/c.out" || fail "the store was not closed"
grep -q 'ОТЛАД' "$T/c.out" && fail "debug lines at the default level"
export ZELVARK_LOG_LEVEL=debug
start_web_server "$d" e
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
unset ZELVARK_LOG_LEVEL
grep -qxF 'ОТЛАД Ядро.НовЯдро()' "$T/e.out" || fail "the debug level: no line of its own for НовЯдро()"
grep -qF 'ОТЛАД Ядро.NewKeeper()' "$T/e.out" || fail "no NewKeeper() line"
tags='(ИНФО  |ОТЛАД |ВНИМА |ОШИБК |ПАНИК )'
twice=$(grep -hE ".$tags" "$T"/[abce].out | grep -vE '^[0-9]{4}-[0-9]{2}-[0-9]{2} ' | head -3 || true)
[ -z "$twice" ] || fail "two entries on one line: $twice"
ok "SIGUSR1 and SIGUSR2 do not stop the server; debug lines only at ZELVARK_LOG_LEVEL=debug; one entry a line"

# ---- TLS on the operator's listener ----
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$T/web.key" -out "$T/web.crt" 2>/dev/null || fail "openssl"
export ZELVARK_WEB_TLS_CERT=$T/web.crt ZELVARK_WEB_TLS_KEY=$T/web.key
start_server "$d" f
S=https://127.0.0.1:18061
for _ in $(seq 200); do curl -s -o /dev/null --cacert "$T/web.crt" "$S/api/uptime" && break; sleep 0.1; done
[ "$(curl -s -o /dev/null -w '%{http_code}' --cacert "$T/web.crt" "$S/gui/login")" = 200 ] || fail "no TLS answer"
curl -s -o /dev/null -m 3 "http://127.0.0.1:18061/gui/login" && fail "plain HTTP answered on the TLS listener"
h=$(curl -s -D - -o /dev/null -c "$T/tls.jar" --cacert "$T/web.crt" --data-urlencode "login=$ZELVARK_OPERATOR_LOGIN" \
  --data-urlencode "password=$ZELVARK_OPERATOR_PASSWORD" --data-urlencode "control_word=$ZELVARK_OPERATOR_CONTROL_WORD" "$S/api/login")
echo "$h" | grep -qi '^set-cookie: login=.*; HttpOnly; SameSite=Strict; Secure' || fail "the login cookie over TLS: $h"
c=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$T/web.crt" -b "$T/tls.jar" -H "Origin: $S" -X POST "$S/gui/bot/1/auto_on")
[ "$c" = 303 ] || fail "the operator's own https page answered $c"
c=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$T/web.crt" -b "$T/tls.jar" -H "Origin: http://127.0.0.1:18061" -X POST "$S/gui/bot/1/stop")
[ "$c" = 403 ] || fail "the plain-http origin answered $c over TLS"
# A client that never starts its handshake holds no place for long, and others are served meanwhile.
exec 7<>/dev/tcp/127.0.0.1/18061
[ "$(curl -s -o /dev/null -w '%{http_code}' --cacert "$T/web.crt" "$S/api/uptime")" = 200 ] || fail "TLS with a silent client"
exec 7>&-
grep -qF 'с одного адреса не больше' "$T/f.out" && grep -qF ', TLS' "$T/f.out" || fail "the listener did not say TLS"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
export ZELVARK_WEB_TLS_KEY=$T/web.crt
start_server "$d" g
wait_exit $SERVER_PID 20 || fail "a bad key did not stop the server"
[ "$ST" != 0 ] && grep -qF 'СервВеб.Пуск(): при работе веб-сервера, ош=' "$T/g.out" \
  && grep -qF 'TLS не загружен' "$T/g.out" || fail "a bad key: status $ST, $(tail -2 "$T/g.out")"
unset ZELVARK_WEB_TLS_KEY
start_server "$d" h
wait_exit $SERVER_PID 20 || fail "half the TLS settings did not stop the server"
[ "$ST" != 0 ] && grep -qF 'ZELVARK_WEB_TLS_CERT и ZELVARK_WEB_TLS_KEY задаются только вместе' "$T/h.out" || fail "half the TLS settings: $ST"
ok "TLS on the listener: Secure cookies, the https origin its own, plain HTTP refused, a bad key stops the start"
echo "door: all passed"
