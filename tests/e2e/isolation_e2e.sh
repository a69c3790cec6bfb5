#!/usr/bin/env bash
# One account's trouble stays with that account. Twenty stored bots play while one add is
# refused, one account's password changes on the game, the game site refuses every page for
# two scaled minutes, and a stopped bot's figures are asked for while the site fails; the
# operator's controls act on one bot each; no connection carries two accounts.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
export ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim "$(bot_accounts 21)"
alerts_to_sim
d=$(workdir w)
seed_bots "$d" 20
log=$T/sim/requests.jsonl
list() { curl -s -b "$T/jar" $W/list_bot/get; }
# count_health H: how many bots show health H.
count_health() { list | jq --arg h "$1" '[.[] | select(.health == $h)] | length'; }
health_of() { list | jq -r --arg n "$1" '.[] | select(.number == $n) | .health + " " + .healthReason'; }
playing_at_least() { [ "$(count_health playing)" -ge "$1" ]; }
health_is() { [[ "$(health_of "$1")" == "$2"* ]]; }
posts_of() { grep -F '"method":"POST"' "$log" | grep -cF "\"login\":\"$1\"" || true; }
requests_of_session() { grep -cF "JSESSIONID=$1" "$log" || true; }
restart() {
  kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
  [ "$ST" = 0 ] || fail "stop status $ST"
  start_web_server "$d" "$1"
}

start_web_server "$d" a
operator_login
wait_until 20 playing_at_least 20 || fail "20 bots did not come to play: $(list | jq -c '[.[].health]')"
ok "20 stored bots log in and play"
# Every TLS hello so far is a bot's (this script has not spoken to game-sim over TLS yet): the
# browser's key exchange groups in its order, an X25519 key share, whatever the machine's
# OpenSSL configuration prefers. Asked over plain HTTP, so that the question adds no hello.
tls=$(curl -s "http://127.0.0.1:$(jq .http "$T/sim/ports.json")/_sim/tls")
[ "$(jq -c '[.hellos[] | {groups, key_shares}] | unique' <<< "$tls")" = '[{"groups":["X25519","P-256","P-384"],"key_shares":["X25519"]}]' ] \
  || fail "the bots' TLS hellos: $tls"
ok "the bots' TLS hellos offer X25519, P-256, P-384 with an X25519 key share: $(jq -c . <<< "$tls")"

# (a) A wrong password is refused on the add form and nothing is stored.
page=$(curl -s -b "$T/jar" --data-urlencode login_bot=bot21 --data-urlencode password_bot=wrong $W/api/add_bot)
[[ $page == *"игра не приняла логин или пароль"* ]] || fail "the add form gave no clear error: $page"
[ "$(list | jq length)" = 20 ] || fail "the refused account joined the list"
# An existing login adds nothing and says so on the list page's notice.
hdr=$(curl -s -b "$T/jar" -D - -o /dev/null --data-urlencode login_bot=bot3 --data-urlencode password_bot=pw3 $W/api/add_bot)
notice=$(sed -n 's/.*zv_notice=\([^;]*\).*/\1/p' <<< "$hdr" | python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.stdin.read()))')
[[ $hdr == *"HTTP/1.1 302"* && $notice == *"уже"* ]] || fail "an existing login: $hdr"
# (d) A multipart add with bytes that are not UTF-8: a clear error, nothing stored.
printf -- '--XB\r\nContent-Disposition: form-data; name="login_bot"\r\n\r\nbot21\r\n--XB\r\nContent-Disposition: form-data; name="password_bot"\r\n\r\n\xff\xfe\r\n--XB--\r\n' > "$T/bad.body"
res=$(curl -s -b "$T/jar" -w '\n%{http_code}' -H 'Content-Type: multipart/form-data; boundary=XB' --data-binary @"$T/bad.body" $W/api/add_bot)
[[ ${res##*$'\n'} == 200 && $res == *"недопустимые символы"* ]] || fail "non-UTF-8 add: $res"
res=$(curl -s -b "$T/jar" -H 'Content-Type: application/json' --data-binary $'{"Логин":"bot21","Пароль":"a\\u0001b","ЕслиАвто":"true"}' $W/list_bot/add)
[[ $res == *"управляющие символы"* ]] || fail "a control character in a JSON add: $res"
[ "$(list | jq length)" = 20 ] || fail "a refused add joined the list"
[ "$(curl -s -o /dev/null -w '%{http_code}' $W/api/uptime)" = 200 ] || fail "the server stopped answering"
kill -0 $SERVER_PID || fail "the server died"
ok "a wrong password, an existing login and bad bytes are refused with clear errors; nothing stored"

# (e) /bot/stat of a stopped bot whose fuel reads 0, while the site fails: the server goes on.
curl -s -b "$T/jar" -o /dev/null -X POST $W/gui/bot/7/stop
sim /_sim/state -d '{"login":"bot7","fuel":0}' >/dev/null
sim /_sim/fault -d '{"path":"*","kind":"status","status":503}' >/dev/null
stat=$(curl -s -b "$T/jar" -d bot_number=7 $W/bot/stat)
[[ $stat == *'"топливо"'* ]] || fail "no figures of the stopped bot: $stat"
sim /_sim/fault/clear -X POST >/dev/null
kill -0 $SERVER_PID || fail "a refresh from the web stopped the server"
ok "the figures of a stopped bot while the site fails: $(echo "$stat" | jq -c '{isWork, fuel: .["топливо"]}')"

# (b) One account's password changes on the game: that bot alone fails its login, with its
# reason, through three restarts; a new password from its page brings it back.
sim /_sim/state -d '{"login":"bot5","password":"changed5"}' >/dev/null
wait_until 20 health_is 5 "login_failed игра не приняла логин или пароль" || fail "bot5: $(health_of 5)"
for i in 1 2 3; do
  restart "r$i"
  wait_until 20 health_is 5 "login_failed игра не приняла логин или пароль" || fail "restart $i: bot5 $(health_of 5)"
  wait_until 20 playing_at_least 18 || fail "restart $i: the others do not play: $(list | jq -c '[.[].health]')"
done
ok "a changed password fails only its bot, through three restarts: $(health_of 5)"
# The events journal kept it across the restarts, with the server's starts.
ev=$(curl -s -b "$T/jar" "$W/api/events?bot=5&kind=login_failed")
[[ $(echo "$ev" | jq -r '.events[0].text') == "игра не приняла логин или пароль" ]] || fail "no login failure event: $ev"
[ "$(curl -s -b "$T/jar" "$W/api/events?kind=restart" | jq '.events | length')" -ge 4 ] || fail "the restarts are not in the events"
ok "the events page's feed keeps the login failure and the restarts: $(echo "$ev" | jq -c '.events[0] | {time, name, kindText, text}')"
curl -s -b "$T/jar" -o /dev/null --data-urlencode password=changed5 $W/gui/bot/5/password
wait_until 20 health_is 5 "playing" || fail "the new password did not bring bot5 back: $(health_of 5)"
ok "changing the password from the bot's page brings it back"

# The controls, each with its effect on the game's log and on the store after a restart.
curl -s -b "$T/jar" -o /dev/null -X POST $W/gui/bot/2/stop
wait_until 10 health_is 2 "stopped" || fail "stop: $(health_of 2)"
sleep 0.5
sess2=$(grep -F '"method":"POST"' "$log" | grep -F '"login":"bot2"' | tail -1 | sed -n 's/.*JSESSIONID=\([0-9A-F]*\).*/\1/p')
n2=$(requests_of_session "$sess2"); sleep 2
[ "$(requests_of_session "$sess2")" = "$n2" ] || fail "a stopped bot still fetches pages"
curl -s -b "$T/jar" -o /dev/null -X POST $W/gui/bot/2/start
wait_until 20 health_is 2 "playing" || fail "start: $(health_of 2)"
# The new bot goes on with the saved session: its pages come again on the same session.
wait_until 10 eval '[ "$(requests_of_session "$sess2")" -gt "$n2" ]' || fail "start: bot2 fetches nothing"
b4=$(posts_of bot4)
curl -s -b "$T/jar" -o /dev/null -X POST $W/gui/bot/4/relogin
wait_until 10 eval '[ "$(posts_of bot4)" -gt "$b4" ]' || fail "relogin sent no login"
curl -s -b "$T/jar" -o /dev/null -X POST $W/gui/bot/3/auto_off
curl -s -b "$T/jar" -o /dev/null -X POST $W/gui/bot/6/remove
[ "$(list | jq '[.[] | select(.number == "6")] | length')" = 0 ] || fail "remove: bot6 still listed"
ok "stop, start, log in again, auto-run off and remove act on their bot"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
rec3=$("$STORE" "$d/store" get /bots/3)
[[ $rec3 != *is_auto_run* ]] || fail "auto-run off was not stored: $rec3"
"$STORE" "$d/store" get /bots/6 >/dev/null 2>&1 && fail "the removed bot's record stayed"
[[ ";$("$STORE" "$d/store" get /bots/list);" != *";6;"* ]] || fail "the removed bot's number stayed in the list"
[[ $("$STORE" "$d/store" get /bots/5) == *'"password":"changed5"'* ]] || fail "the new password was not stored"
b6=$(posts_of bot6)
start_web_server "$d" c
wait_until 20 playing_at_least 18 || fail "after the restart: $(list | jq -c '[.[].health]')"
[ "$(list | jq -r '.[] | select(.number == "3") | .isWork')" = false ] || fail "bot3 started without auto-run"
curl -s -b "$T/jar" -o /dev/null -X POST $W/gui/bot/3/auto_on
sleep 1
[ "$(posts_of bot6)" = "$b6" ] || fail "the removed bot logged in after the restart"
ok "after a restart: auto-run off kept bot3 waiting, the removed bot is gone, the new password holds"

# (c) The game site refuses every page for two scaled minutes: the server goes on, the pages
# say the site does not answer, and the bots play again within their pause once it is back.
sim /_sim/fault -d '{"path":"*","kind":"status","status":503,"for_ms":2000}' >/dev/null
restart d
wait_until 10 eval '[ "$(curl -s -b "$T/jar" $W/api/farm | jq -r .site)" = down ]' \
  || fail "the farm does not show the site down: $(curl -s -b "$T/jar" $W/api/farm)"
ok "with the site refusing every page: $(curl -s -b "$T/jar" $W/api/farm | jq -c .)"
starts=$(grep -c "main():" "$T/d.out")
wait_until 20 playing_at_least 19 || fail "the bots did not come back: $(list | jq -c '[.[].health]')"
[ "$(grep -c "main():" "$T/d.out")" = "$starts" ] || fail "the server restarted itself during the outage"
ok "all bots play again after the outage, with no restart of the server"
wait_until 10 eval '[[ "$(hooks)" == *"site_down"*"site_up"* ]]' || fail "the webhook heard: $(hooks)"
ok "the webhook was told of the outage and of its end: $(hooks)"

# No TCP connection ever carried two accounts, and the requests carry the browser's headers only.
/usr/bin/python3 - "$log" <<'PY' || fail "connections or headers"
import json, re, sys
owner, login_of, conns, bad = {}, {}, {}, []
allowed = {"host", "user-agent", "accept-encoding", "cookie", "content-type", "content-length"}
rows = []
for line in open(sys.argv[1]):
    try:
        rows.append(json.loads(line))
    except ValueError:
        pass  # the line game-sim is writing now
for r in rows:
    if r.get("control"):
        continue
    m = re.search(r"JSESSIONID=([0-9A-F]+)", r["headers"].get("cookie", ""))
    if r["method"] == "POST" and m:
        login_of[m.group(1)] = r["form"].get("login")
    extra = set(r["headers"]) - allowed
    if extra or r["headers"].get("user-agent") != "Mozilla Firefox 106.1" or r["headers"].get("accept-encoding") != "gzip":
        bad.append((r["path"], r["headers"]))
    if m:
        conns.setdefault(r["conn"], set()).add(m.group(1))
shared = {c: {login_of.get(s) for s in ss} - {None} for c, ss in conns.items()}
shared = {c: ls for c, ls in shared.items() if len(ls) > 1}
assert not shared, f"connections carrying two accounts: {shared}"
assert not bad, f"requests with other headers: {bad[:3]}"
print(f"ok - {len(conns)} connections, each with one account; {len(rows)} requests with the browser's headers only")
PY
echo "isolation: all passed"
