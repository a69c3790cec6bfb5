#!/usr/bin/env bash
# Each account its own address. Two bots through proxies of their own (tinyproxy with basic
# authentication, microsocks with a user and a password) and one direct: every request of each,
# login included, comes its own way, counted at the proxies and at game-sim. A proxy stopped
# troubles its bot alone, and never sends it directly; a proxy with a wrong password is refused
# at the add; a bot's page changes its proxy; no password of a proxy shows anywhere.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
source "$(dirname "$0")/proxy_lib.sh"
export ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim "$(bot_accounts 4)"
log=$T/sim/requests.jsonl
TP=$(free_port); MS=$(free_port); TP2=$(free_port)
# Credentials unlike anything else in the pages and logs, so that a grep finds any leak.
# tinyproxy takes letters, digits, "-", "_" and "." in its passwords; microsocks any, so its
# password is written percent-encoded in the proxy's address.
TP_USER=tpuser-k7q; TP_PASS=Tp-Secret-9q
MS_USER=msuser-h3w; MS_PASS='Ms@Secret4w'; MS_PASS_URL='Ms%40Secret4w'
TP2_USER=tp2user-z5; TP2_PASS=Tp2-Secret-8r
start_tinyproxy tp "$TP" "$TP_USER" "$TP_PASS" 127.0.0.2
start_microsocks ms "$MS" "$MS_USER" "$MS_PASS" 127.0.0.3
start_tinyproxy tp2 "$TP2" "$TP2_USER" "$TP2_PASS" 127.0.0.4
P1="http://$TP_USER:$TP_PASS@127.0.0.1:$TP"
P2="socks5h://$MS_USER:$MS_PASS_URL@127.0.0.1:$MS"
P3="http://$TP2_USER:$TP2_PASS@127.0.0.1:$TP2"
SECRETS=("$TP_PASS" "$MS_PASS" "$MS_PASS_URL" "$TP2_PASS" "$TP_USER" "$MS_USER" "$TP2_USER"
  Wrong-Pass-77 Wrong-Pass-88 Bad-Url-Pass-66)

d=$(workdir w)
# Proxies of the environment are not the bots': a direct bot would fail through this one, and a
# proxied one would go direct by NO_PROXY.
https_proxy=http://127.0.0.1:9 ALL_PROXY=http://127.0.0.1:9 NO_PROXY='*' start_web_server "$d" a
tr '\0' '\n' < /proc/$SERVER_PID/environ | grep -qx 'NO_PROXY=\*' || fail "the server did not get the environment's proxies"
operator_login
list() { curl -s -b "$T/jar" $W/list_bot/get; }
row() { list | jq -r --arg n "$1" ".[] | select(.number == \$n) | $2"; }
playing() { [ "$(row "$1" '.health + "|" + .healthReason')" = "playing|" ]; }
add_form() { curl -s -b "$T/jar" --data-urlencode "login_bot=$1" --data-urlencode "password_bot=$2" --data-urlencode "proxy=$3" $W/api/add_bot; }
ways() { python3 "$ROOT/tests/e2e/proxy_ways.py" "$log" "$@"; }
EXPECT='{"bot1":"127.0.0.2","bot2":"127.0.0.3","bot3":"127.0.0.1"}'

# A wrong password at the proxy, on the form and on the JSON endpoint, and a malformed address:
# clear errors, and nothing stored.
page=$(add_form bot4 pw4 "http://$TP_USER:Wrong-Pass-77@127.0.0.1:$TP")
[[ $page == *"Бот не добавлен: прокси не отвечает или не принял пользователя и пароль."* && $page == *"response 401"* ]] \
  || fail "a wrong proxy password on the form: $page"
res=$(curl -s -b "$T/jar" -H 'Content-Type: application/json' \
  -d "{\"Логин\":\"bot4\",\"Пароль\":\"pw4\",\"ЕслиАвто\":\"true\",\"Прокси\":\"socks5h://$MS_USER:Wrong-Pass-88@127.0.0.1:$MS\"}" $W/list_bot/add)
[[ $(jq -r .error <<< "$res") == *"прокси не отвечает socks5h://127.0.0.1:$MS: User was rejected"* ]] \
  || fail "a wrong proxy password on /list_bot/add: $res"
page=$(add_form bot4 pw4 "ftp://x:Bad-Url-Pass-66@127.0.0.1:21")
[[ $page == *"неправильный адрес прокси"* && $page == *"схема не http://"* ]] || fail "a malformed proxy: $page"
[ "$(list | jq length)" = 0 ] || fail "a refused add joined the list: $(list)"
[ "$(grep -cF '"login":"bot4"' "$log")" = 0 ] || fail "bot4's login reached the game past a refusing proxy"
ok "a proxy with a wrong password or a malformed address is refused at the add with a clear error"

# Two bots with proxies of their own and one without.
hdr=$(curl -s -b "$T/jar" -D - -o /dev/null --data-urlencode login_bot=bot1 --data-urlencode password_bot=pw1 \
  --data-urlencode "proxy=$P1" $W/api/add_bot)
[[ $hdr == *"HTTP/1.1 302"* ]] || fail "the add through tinyproxy: $hdr"
res=$(curl -s -b "$T/jar" -H 'Content-Type: application/json' \
  -d "{\"Логин\":\"bot2\",\"Пароль\":\"pw2\",\"ЕслиАвто\":\"true\",\"Прокси\":\"$P2\"}" $W/list_bot/add)
[ -z "$res" ] || fail "the add through microsocks: $res"
add_form bot3 pw3 "" >/dev/null
for n in 1 2 3; do wait_until 20 playing "$n" || fail "bot$n does not play: $(list | jq -c .)"; done
[ "$(row 1 .proxy)|$(row 2 .proxy)|$(row 3 .proxy)" = "http://127.0.0.1:$TP|socks5h://127.0.0.1:$MS|" ] \
  || fail "the list's proxies: $(list | jq -c '[.[] | .proxy]')"
sleep 4
# Counted at the proxies: each tunnel the proxy made is one connection game-sim saw from it.
counted() {
  w=$(ways "$EXPECT") || return 1
  tunnels_tp=$(grep -c "Established connection to host" "$T/tp.log" || true)
  tunnels_ms=$(grep -c "connected to 127.0.0.1:$SIM_PORT" "$T/ms.log" || true)
  [ "$(jq '.connections["127.0.0.2"]' <<< "$w")" = "$tunnels_tp" ] &&
    [ "$(jq '.connections["127.0.0.3"]' <<< "$w")" = "$tunnels_ms" ]
}
ways "$EXPECT" > /dev/null || fail "a request went another way"
wait_until 5 counted || fail "game-sim's connections from the proxies $w, tinyproxy's tunnels $tunnels_tp, microsocks' $tunnels_ms"
ok "every request of each proxied bot, login included, came through its own proxy: $w (tunnels: tinyproxy $tunnels_tp, microsocks $tunnels_ms)"

# One proxy stopped: its bot alone is in trouble, the site stays up, and nothing goes direct.
stop_proxy tp
proxy_down() { [ "$(row 1 '.healthReason + "|" + .proxyDown')" = "прокси не отвечает|true" ]; }
wait_until 10 proxy_down || fail "bot1 with its proxy stopped: $(list | jq -c '.[0]')"
mark=$(wc -l < "$log")
sleep 2
for n in 2 3; do playing "$n" || fail "bot$n stopped playing: $(list | jq -c .)"; done
farm=$(curl -s -b "$T/jar" $W/api/farm)
[ "$(jq -r '.site + "|" + (.proxyDownBots | tostring)' <<< "$farm")" = "up|1" ] || fail "the farm with one proxy down: $farm"
after=$(ways "$EXPECT" "$mark") || fail "a request went another way while the proxy was down"
[ "$(jq '.requests.bot1 // 0' <<< "$after")" = 0 ] && [ "$(jq '.requests.bot2' <<< "$after")" -gt 0 ] \
  && [ "$(jq '.requests.bot3' <<< "$after")" -gt 0 ] || fail "requests while bot1's proxy was down: $after"
ev=$(curl -s -b "$T/jar" "$W/api/events?bot=1&kind=proxy_down")
[ "$(jq -r '.events[0].text' <<< "$ev")" = "прокси не отвечает" ] || fail "no proxy_down event: $ev"
ok "with its proxy stopped bot1 shows \"прокси не отвечает\", the others play on, the farm: $(jq -c '{site, proxyDownBots}' <<< "$farm")"
start_tinyproxy tp "$TP" "$TP_USER" "$TP_PASS" 127.0.0.2
wait_until 10 playing 1 || fail "bot1 did not play again with its proxy back: $(list | jq -c '.[0]')"
mark=$(wc -l < "$log")
sleep 1
[ "$(ways "$EXPECT" "$mark" | jq '.requests.bot1 // 0')" -gt 0 ] || fail "bot1 sends nothing with its proxy back"
ways "$EXPECT" > /dev/null || fail "a request went another way"
ok "with its proxy back bot1 plays again; not one of its requests went out directly"

# The bot's page changes its proxy: it logs in again through the new one.
hdr=$(curl -s -b "$T/jar" -D - -o /dev/null --data-urlencode "proxy=$P3" $W/gui/bot/3/proxy)
notice=$(sed -n 's/.*zv_notice=\([^;]*\).*/\1/p' <<< "$hdr" | python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.stdin.read()))')
[[ $notice == "Прокси изменён: бот входит в игру через http://127.0.0.1:$TP2." ]] || fail "the change's notice: $notice"
login_from() { grep -F '"method":"POST"' "$log" | grep -F "\"login\":\"$1\"" | tail -1 | jq -r .peer; }
wait_until 10 eval '[ "$(login_from bot3)" = 127.0.0.4 ]' || fail "bot3 did not log in through its new proxy"
mark=$(grep -nF '"method":"POST"' "$log" | grep -F '"login":"bot3"' | tail -1 | cut -d: -f1)
wait_until 10 playing 3 || fail "bot3 after the change: $(list | jq -c .)"
sleep 1
ways '{"bot1":"127.0.0.2","bot2":"127.0.0.3","bot3":"127.0.0.4"}' "$((mark - 1))" > /dev/null || fail "bot3 after the change"
[ "$(row 3 .proxy)" = "http://127.0.0.1:$TP2" ] || fail "the list after the change: $(row 3 .proxy)"
curl -s -b "$T/jar" -o /dev/null --data-urlencode "proxy=" $W/gui/bot/3/proxy
wait_until 10 eval '[ "$(login_from bot3)" = 127.0.0.1 ]' || fail "bot3 did not log in directly once its proxy was cleared"
ok "the bot's page changes the proxy: bot3 logged in again through the new one (from 127.0.0.4), then directly"

# The proxies' passwords (and users) appear in no page, answer, log, event or metric.
dump=$T/everything.txt
{
  for p in /gui/list_bot /gui/add_bot /gui/add_bots /gui/events /gui/charts /gui/proxies \
    /gui/bot/1/state /gui/bot/2/state /gui/bot/3/state /list_bot/get /api/bots /api/farm /api/proxies \
    /api/bot/1/health /api/bot/2/health /api/bot/3/health "/api/events?limit=1000"; do
    curl -s -b "$T/jar" --compressed "$W$p"
  done
  for n in 1 2 3; do curl -s -b "$T/jar" -d bot_number=$n $W/bot/stat; done
  curl -s http://127.0.0.1:29081/metrics; curl -s http://127.0.0.1:29081/debug/stats
  echo "$hdr"
} > "$dump"
grep -qF "http://127.0.0.1:$TP" "$dump" || fail "the pages do not show the proxies at all"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
for s in "${SECRETS[@]}"; do
  for f in "$dump" "$T/a.out" "$T/a.err"; do
    ! grep -qF -- "$s" "$f" || fail "a proxy's credential ($s) in $(basename "$f"): $(grep -F -- "$s" "$f" | head -3)"
  done
done
[ "$("$STORE" "$d/store" get /proxy/1)" = "$P1" ] || fail "bot1's proxy is not kept in the store"
"$STORE" "$d/store" get /proxy/3 >/dev/null 2>&1 && fail "bot3's cleared proxy stayed in the store"
ok "no proxy password or user in $(wc -c < "$dump") bytes of pages, answers, events and metrics, nor in the logs"
echo "proxy: all passed"
