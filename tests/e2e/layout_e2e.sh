#!/usr/bin/env bash
# The game changes a page for every bot at once. Ten bots; game-sim drops the hangar's
# players-online line for all: the farm names the hangar within two scaled minutes, says so once
# (one event, one alert), fetches the hangar at most once per ten scaled minutes while it lasts,
# and once the line is back the mark ends and every bot plays again. Then an hour of the same
# failure across the server's restarts: the kept pages hold no session, login or player number,
# stay within their bounds and download behind the login only.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
source "$(dirname "$0")/sim_log.sh"
export ZELVARK_TIME_SCALE=30
SIM_ARGS="--time-scale 30" start_sim "$(bot_accounts 10)"
alerts_to_sim
d=$(workdir w)
seed_bots "$d" 10
list() { curl -s -b "$T/jar" $W/list_bot/get; }
farm() { curl -s -b "$T/jar" $W/api/farm; }
playing() { [ "$(list | jq '[.[] | select(.health == "playing")] | length')" = 10 ]; }
layout() { farm | jq -r '[.layout[].scene] | join(",")'; }
count_hooks() { hooks | tr ' ' '\n' | grep -cx "$1" || true; }
events() { curl -s -b "$T/jar" "$W/api/events?kind=$1" | jq '.events | length'; }
# hangar_fetches A B: the game's hangar pages between log lines A and B.
hangar_fetches() { between "$1" "$2" '^/angar$' | wc -l; }
now_ms() { date +%s%3N; }
online='>Онлайн</a>: '

start_web_server "$d" a
operator_login
wait_until 30 playing || fail "the ten bots did not come to play: $(list | jq -c '[.[].health]')"
sleep 1
ok "ten bots play"

# (1) The online line goes for every account.
t0=$(now_ms)
sim /_sim/fault -d "{\"path\":\"/angar\",\"kind\":\"drop_line\",\"marker\":\"$online\"}" >/dev/null
drop=$(last_line)
wait_until 10 eval '[ "$(layout)" = Ангар ]' || fail "no layout mark: $(farm)"
took=$(( $(now_ms) - t0 ))
seen=$(last_line)
[ "$took" -le 4000 ] || fail "the mark took $took ms (more than two scaled minutes)"
f=$(farm)
[ "$(echo "$f" | jq '.layout[0].bots')" -ge 3 ] || fail "the mark's bots: $f"
ok "within $(( took * 30 / 1000 )) scaled s /api/farm names the hangar: $(echo "$f" | jq -c .layout)"
curl -s -b "$T/jar" $W/gui/list_bot | holds 'Игра изменила страницу: Ангар' || fail "no banner on the bot list"
curl -s -b "$T/jar" $W/gui/bot/3/state | holds 'Игра изменила страницу: Ангар' || fail "no banner on a bot's page"
curl -s http://127.0.0.1:29081/metrics | holds 'zelvark_layout_changed{scene="Ангар"} 1' || fail "no metric"
wait_until 6 eval '[ "$(count_hooks layout)" = 1 ]' || fail "the webhook heard: $(hooks)"
[ "$(events layout)" = 1 ] || fail "layout events: $(curl -s -b "$T/jar" "$W/api/events?kind=layout")"
ok "one banner, one event, one alert ($(hooks)), the metric"

# Back-off: for four scaled minutes nobody fetches the hangar.
sleep 8
quiet=$(last_line)
n=$(hangar_fetches "$seen" "$quiet")
[ "$n" = 0 ] || fail "$n hangar fetches in the four scaled minutes after the mark"
[ "$(count_hooks layout)" = 1 ] && [ "$(events layout)" = 1 ] || fail "a second alert or event: $(hooks)"
ok "no hangar fetch for four scaled minutes; still one alert and one event"

# (1) The line comes back: the next try reads it (ten scaled minutes after the mark), the mark
# ends, and every bot plays again.
sim /_sim/fault/clear -X POST >/dev/null
cleared=$(last_line)
wait_until 20 eval '[ -z "$(layout)" ]' || fail "the mark did not end: $(farm)"
ended=$(last_line)
# The read that ended the mark is the first hangar fetch after the clear; the bots held back
# follow it at once, maybe before this test looks, so the count stops at that read.
after "$cleared" '^/angar$' 1 || fail "no hangar fetch ended the mark"
n=$(hangar_fetches "$seen" "$((AT + 1))")
[ "$n" -le 1 ] || fail "$n hangar fetches while the mark lasted"
wait_until 6 eval '[ "$(events layout_ok)" = 1 ]' || fail "no end event"
wait_until 6 eval '[ "$(count_hooks layout_ok)" = 1 ]' || fail "the webhook heard: $(hooks)"
wait_until 10 playing || fail "the bots do not play: $(list | jq -c '[.[].health]')"
sleep 3
back=$(last_line)
sessions=$(reqs | awk -F'\t' -v a="$ended" '$1 > a && $3 == "/angar" { print $1 }' | while read -r l; do
  sed -n "${l}p" "$LOG" | grep -o 'JSESSIONID=[0-9A-F]*'; done | sort -u | wc -l)
[ "$sessions" = 10 ] || fail "only $sessions bots fetched their hangar after the mark"
ok "the line back: one try ($n hangar fetch during the mark), the mark ends ($(hooks)), all ten bots play and read their hangar"

# (2) An hour of failures across the server's restarts, faster.
sim /_sim/fault -d "{\"path\":\"/angar\",\"kind\":\"drop_line\",\"marker\":\"$online\"}" >/dev/null
wait_until 10 eval '[ "$(layout)" = Ангар ]' || fail "no second mark: $(farm)"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
export ZELVARK_TIME_SCALE=120
for life in b c d; do
  start_web_server "$d" "$life"
  [ "$(layout)" = Ангар ] || { operator_login; [ "$(layout)" = Ангар ] || fail "the mark was lost at the restart: $(farm)"; }
  # A life lasts twenty scaled minutes: ten real seconds at 120.
  wait_exit $SERVER_PID 30 || fail "the server did not stop by itself"
  [ "$ST" = 0 ] || fail "stop status $ST"
done
start_web_server "$d" e
operator_login
[ "$(events layout)" = 2 ] || fail "the restarts wrote layout events: $(curl -s -b "$T/jar" "$W/api/events?kind=layout")"
ok "the mark holds across three restarts, with no new event"

p=$d/pages
[ -d "$p" ] || fail "no pages kept"
[ "$(stat -c %a "$p")" = 700 ] || fail "pages/ mode $(stat -c %a "$p")"
n=$(ls "$p" | wc -l)
[ "$n" -ge 3 ] && [ "$n" -le 200 ] || fail "$n kept pages"
[ "$(du -sb "$p" | cut -f1)" -le $((50 << 20)) ] || fail "kept pages over 50 MB"
for f in "$p"/*; do [ "$(stat -c %a "$f")" = 600 ] || fail "$f mode $(stat -c %a "$f")"; done
grep -rqF '<title>Ангар</title>' "$p" || fail "the kept pages are not the hangar's"
grep -oh 'JSESSIONID=[0-9A-F]*' "$LOG" | sort -u | cut -d= -f2 > "$T/sessions"
[ -s "$T/sessions" ] || fail "no sessions in game-sim's log"
grep -rqFf "$T/sessions" "$p" && fail "a session id in a kept page"
grep -rqwE 'bot([1-9]|10)' "$p" && fail "a login in a kept page"
grep -rqwE '100[0-9]{2}' "$p" && fail "a player number in a kept page: $(grep -rowE '100[0-9]{2}' "$p" | head -3)"
grep -rqF 'power/***' "$p" || fail "the player's link is not in the kept page with its number taken out"
ok "$n pages kept (0600 in 0700, $(du -sb "$p" | cut -f1) bytes): no session, login or player number"

# Downloads behind the login, plain text, names the server chose.
name=$(curl -s -b "$T/jar" "$W/api/pages" | jq -r '.pages[0].name')
[[ $name == angar-* ]] || fail "the list: $(curl -s -b "$T/jar" "$W/api/pages")"
[ "$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' "$W/gui/pages/$name")" = "303 $W/gui/login" ] || fail "a download without the login"
[ "$(curl -s -o /dev/null -w '%{http_code}' "$W/api/pages")" = 303 ] || fail "the list without the login"
h=$(curl -s -b "$T/jar" -D - -o "$T/dl.txt" "$W/gui/pages/$name")
[[ $h == *"HTTP/1.1 200"* && $h == *"text/plain; charset=utf-8"* && $h == *"attachment; filename=\"$name\""* ]] || fail "the download: $h"
cmp -s "$T/dl.txt" "$p/$name" || fail "the download is not the kept page"
for bad in "..%2Fstore%2FCURRENT" "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd" "notes.txt" "angar-1-20260101-000000.txt"; do
  c=$(curl -s --path-as-is -b "$T/jar" -o /dev/null -w '%{http_code}' "$W/gui/pages/$bad")
  [ "$c" = 404 ] || fail "$bad answered $c"
done
c=$(curl -s --path-as-is -b "$T/jar" -o /dev/null -w '%{http_code}' "$W/gui/pages/../../store/CURRENT")
[ "$c" = 404 ] || fail "a path out of pages/ answered $c"
curl -s -b "$T/jar" $W/gui/list_bot | holds "href=\"/gui/pages/angar-" || fail "the banner does not link the kept page"
ok "downloads: behind the login, text/plain attachments, only the server's own names"
echo "layout: all passed"
