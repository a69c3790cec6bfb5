#!/usr/bin/env bash
# The proxy pool: five proxies (microsocks, each leaving from an address of its own) given on the
# page "Прокси", five bots added in bulk "из пула": one bot on each, every request of each bot
# through its proxy, and the same after a restart; a sixth finds no free proxy and is not added.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
source "$(dirname "$0")/proxy_lib.sh"
export ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim "$(bot_accounts 6)"
log=$T/sim/requests.jsonl
lines=""
for i in 1 2 3 4 5; do
  port=$(free_port)
  start_microsocks "ms$i" "$port" "pooluser$i" "Pool-Secret-$i" "127.0.0.1$i"
  lines+="socks5h://pooluser$i:Pool-Secret-$i@127.0.0.1:$port"$'\n'
done
d=$(workdir w)
start_web_server "$d" a
operator_login
api() { curl -s -b "$T/jar" "$W$1" "${@:2}"; }

# The pool from the page's form; a bad line adds nothing and says which line it is.
hdr=$(api /gui/proxies -D - -o /dev/null --data-urlencode "proxies=${lines}ftp://x:Bad-Pool-Pass@h:1")
[[ $hdr == *"zv_notice="* ]] || fail "no notice for a bad pool: $hdr"
[ "$(api /api/proxies | jq '.proxies | length')" = 0 ] || fail "a bad line added to the pool: $(api /api/proxies)"
res=$(api /api/proxies -H 'Content-Type: application/json' -d "$(jq -n --arg p "${lines}ftp://x:Bad-Pool-Pass@h:1" '{proxies: $p}')")
[[ $(jq -r .error <<< "$res") == "строка 6: прокси: схема не http://"* ]] || fail "a bad line on /api/proxies: $res"
api /gui/proxies -o /dev/null --data-urlencode "proxies=$lines"
[ "$(api /api/proxies | jq '[.proxies[] | select(.inPool)] | length')" = 5 ] || fail "the pool: $(api /api/proxies)"
ok "the pool takes five proxies, one a line; a bad line adds none and names its line"

# Five bots in bulk from the pool, each on a proxy of its own.
bulk=""; for i in 1 2 3 4 5; do bulk+="bot$i;pw$i;пул"$'\n'; done
job=$(api /gui/add_bots -D - -o /dev/null --data-urlencode "lines=$bulk" | sed -n 's/^Location: .*\/\([0-9]*\)\r$/\1/p')
[ -n "$job" ] || fail "the bulk add gave no job"
wait_until 30 eval '[ "$(api /api/add_bots/$job | jq .done)" = true ]' || fail "the bulk add did not end: $(api /api/add_bots/$job)"
[ "$(api /api/add_bots/$job | jq .added)" = 5 ] || fail "the bulk add: $(api /api/add_bots/$job | jq -c .)"
one_each() { [ "$(api /api/proxies | jq -c '[.proxies[] | .bots | length]')" = "[1,1,1,1,1]" ]; }
one_each || fail "not one bot a proxy: $(api /api/proxies | jq -c '[.proxies[] | {proxy, bots}]')"
page=$(curl -s -b "$T/jar" --data-urlencode login_bot=bot6 --data-urlencode password_bot=pw6 --data-urlencode "proxy=из пула" $W/api/add_bot)
[[ $page == *"в пуле нет свободного прокси"* ]] || fail "a sixth bot from a full pool: $page"
[ "$(api /list_bot/get | jq length)" = 5 ] || fail "the sixth bot joined: $(api /list_bot/get | jq -c '[.[].name]')"
ok "five bots from the pool, one on each proxy; a sixth finds none free and is not added"

# Each bot's requests come from its proxy's address, and the proxies' figures follow.
# expect: login -> the address its proxy leaves from (microsocks i leaves from 127.0.0.1i).
expect() {
  api /api/proxies | jq -c --argjson ports "$PORTS" '[.proxies[] | {(.bots[0].name): ("127.0.0.1" + $ports[(.proxy | split(":") | last)])}] | add'
}
ports="{"; for i in 1 2 3 4 5; do
  p=$(sed -n "${i}p" <<< "$lines" | grep -o "127.0.0.1:[0-9]*" | cut -d: -f2); ports+="\"$p\":\"$i\","
done; PORTS="${ports%,}}"
wait_until 20 eval '[ "$(api /list_bot/get | jq "[.[] | select(.health == \"playing\")] | length")" = 5 ]' \
  || fail "the pool's bots do not play: $(api /list_bot/get | jq -c '[.[].health]')"
sleep 2
want=$(expect)
[ "$(jq length <<< "$want")" = 5 ] || fail "the bots' addresses: $want"
w=$(python3 "$ROOT/tests/e2e/proxy_ways.py" "$log" "$want") || fail "a pool bot's request went another way"
api /api/proxies | jq -e '[.proxies[] | select(.requests > 0 and .lastSuccessMs > 0 and .roundTripMs > 0)] | length == 5' >/dev/null \
  || fail "the proxies' figures: $(api /api/proxies | jq -c '[.proxies[] | {requests, lastSuccessAgo, failures, roundTripMs}]')"
page=$(api /gui/proxies)
[[ $page == *"socks5h://127.0.0.1:"* && $page == *">bot3</a>"* ]] || fail "the page Прокси: $page"
ok "every request of each pool bot came through its own proxy: $w"

# A restart keeps the pool and each bot's proxy.
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
mark=$(wc -l < "$log")
start_web_server "$d" b
wait_until 20 eval '[ "$(api /list_bot/get | jq "[.[] | select(.health == \"playing\")] | length")" = 5 ]' \
  || fail "after the restart: $(api /list_bot/get | jq -c '[.[].health]')"
[ "$(expect)" = "$want" ] || fail "the bots changed proxies with the restart: $(expect) was $want"
one_each || fail "after the restart: $(api /api/proxies | jq -c .)"
sleep 1
python3 "$ROOT/tests/e2e/proxy_ways.py" "$log" "$want" "$mark" >/dev/null || fail "after the restart a request went another way"
ok "after a restart the pool and each bot's proxy are kept"

for s in Bad-Pool-Pass Pool-Secret- pooluser; do
  for f in "$T/a.out" "$T/a.err" "$T/b.out" "$T/b.err"; do
    ! grep -qF -- "$s" "$f" || fail "a pool credential ($s) in $(basename "$f")"
  done
  { api /gui/proxies; api /api/proxies; api /api/add_bots/$job; api "/api/events?limit=1000"; } | grep -qF -- "$s" \
    && fail "a pool credential ($s) in the pages"
done
ok "no pool credential in the pages, answers or logs"
echo "proxy_pool: all passed"
