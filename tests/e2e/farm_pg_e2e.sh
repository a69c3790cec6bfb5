#!/usr/bin/env bash
# Several servers, one farm on PostgreSQL: three servers share 300 bots at time scale 20 (each
# started again after its timed stop, a minute here), each bot played by exactly one of them
# (game-sim never sees an account from two places at once) and listed with its figures on every
# console; a bot added on one server is stored once and plays; a control on another server's bot
# is done there and answered; after kill -9 of one server its bots play again on the others
# within 60 s, and started again it takes back a share within 2 minutes.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
source "$(dirname "$0")/farm_lib.sh"
N=300
farm_start 3 $N

# (1) Each bot is played by one server, and every console lists all of them with their figures.
all_play() { for i in 1 2 3; do [ "$(playing_with_figures $i)" -ge $N ] || return 1; done; }
t0=$(date +%s)
wait_until 120 all_play || fail "not every console lists $N bots playing: $(for i in 1 2 3; do echo -n "s$i=$(playing_with_figures $i) "; done) leases: $(held)"
ok "every console lists $N bots playing with their figures after $(( $(date +%s) - t0 )) s; leases: $(held)"
farm_counts() {
  farm=$(curl -s -b "$T/jar1" "$(web_of 1)/api/farm")
  [ "$(jq .serverCount <<< "$farm")" = 3 ] && [ "$(jq '[.servers[].bots] | add' <<< "$farm")" = $N ]
}
wait_until 15 farm_counts || fail "/api/farm: $farm"
ok "/api/farm: $(jq -c '{serverCount, servers: [.servers[] | "\(.name)=\(.bots)"]}' <<< "$farm")"
m=$(curl -s "$(prof_of 1)/metrics")
[[ $m == *"zelvark_leases_held 100"* && $m == *"zelvark_leases_claimed_total"* && $m == *"zelvark_leases_lost_total 0"* ]] \
  || fail "the lease metrics: $(grep zelvark_leases <<< "$m")"
ok "s1's metrics: $(grep '^zelvark_leases' <<< "$m" | paste -sd' ')"

# A bot added on one server is stored once and leased to a server with room; every console has it.
res=$(curl -s -b "$T/jar2" -H 'Content-Type: application/json' \
  --data-binary "{\"Логин\":\"bot$((N + 1))\",\"Пароль\":\"pw$((N + 1))\",\"ЕслиАвто\":\"true\"}" "$(web_of 2)/list_bot/add")
[ -z "$res" ] || fail "the add answered: $res"
[ "$(psql_ "SELECT count(*) FROM zv_lease WHERE bot = $((N + 1)) AND owner IS NOT NULL")" = 1 ] || fail "no lease for the new bot"
[[ ";$(psql_ "SELECT convert_from(v, 'UTF8') FROM zv_kv WHERE k = '/bots/list'");" == *";$((N + 1));"* ]] || fail "the list has no new bot"
# The same login added on another server: nothing new.
curl -s -b "$T/jar3" -H 'Content-Type: application/json' \
  --data-binary "{\"Логин\":\"bot$((N + 1))\",\"Пароль\":\"pw$((N + 1))\",\"ЕслиАвто\":\"true\"}" "$(web_of 3)/list_bot/add" > /dev/null
[ "$(psql_ "SELECT count(*) FROM zv_kv WHERE starts_with(k, '/bots/') AND k <> '/bots/list'")" = $((N + 1)) ] || fail "the login was stored twice"
# A login over 256 bytes is refused before any walk, as on a single server.
curl -s -o "$T/long.html" -b "$T/jar3" --data-urlencode "login_bot=$(head -c 300 /dev/zero | tr '\0' 'L')" \
  --data-urlencode "password_bot=x" "$(web_of 3)/api/add_bot"
grep -qF 'Бот не добавлен: логин или пароль длиннее 256 байт.' "$T/long.html" || fail "a 300-byte login: $(head -c 300 "$T/long.html")"
[ "$(psql_ "SELECT count(*) FROM zv_kv WHERE starts_with(k, '/bots/') AND k <> '/bots/list'")" = $((N + 1)) ] || fail "a 300-byte login was stored"
new_plays() { list_of 1 | jq -e --arg n $((N + 1)) '.[] | select(.number == $n and .health == "playing")' > /dev/null; }
wait_until 30 new_plays || fail "the new bot does not play: $(list_of 1 | jq -c --arg n $((N + 1)) '.[] | select(.number == $n)')"
ok "a bot added on s2 is stored once, leased to $(psql_ "SELECT owner FROM zv_lease WHERE bot = $((N + 1))") and plays; the same login from s3 adds nothing"

# A control on a bot another server plays: done there, answered here.
b=$(psql_ "SELECT bot FROM zv_lease WHERE owner = 's2' ORDER BY bot DESC LIMIT 1")
hdr=$(curl -s -b "$T/jar1" -D - -o /dev/null -X POST "$(web_of 1)/gui/bot/$b/auto_off")
notice=$(sed -n 's/.*zv_notice=\([^;]*\).*/\1/p' <<< "$hdr" | python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.stdin.read()))')
[[ $notice == "Автозапуск выключен."* ]] || fail "the control on s2's bot from s1: $notice"
[[ $(psql_ "SELECT convert_from(v, 'UTF8') FROM zv_kv WHERE k = '/bots/$b'") != *is_auto_run* ]] || fail "auto-run off was not stored by s2"
curl -s -b "$T/jar1" -o /dev/null -X POST "$(web_of 1)/gui/bot/$b/auto_on"
ok "a control from s1 on bot $b of s2 is done there and answered: $notice"
one_player --accounts $N || fail "an account was played from two places at once"

# (2) kill -9 of one server: its bots play again on the others within 60 s.
gone=$(psql_ "SELECT string_agg('bot' || bot, ',') FROM zv_lease WHERE owner = 's3'")
n3=$(held_by s3)
kill9 3
t_kill=$(now_ms)
taken_over() { [ "$(held_by s3)" = 0 ] && [ -z "$(one_player --quiet-since "$t_kill" "$gone")" ]; }
wait_until 60 taken_over || fail "60 s after kill -9 of s3: leases $(held); not playing again: $(one_player --quiet-since "$t_kill" "$gone" | cut -c1-200)"
ok "kill -9 of s3: its $n3 bots play again on the others after $(( ($(now_ms) - t_kill) / 1000 )) s; leases: $(held)"

# Started again, it takes back a share within 2 minutes.
supervise 3
t_back=$(date +%s)
has_share() { [ "$(held_by s3)" -ge 10 ]; }
wait_until 120 has_share || fail "s3 started again holds $(held_by s3) bots after 2 minutes; leases: $(held)"
ok "s3 started again holds $(held_by s3) bots after $(( $(date +%s) - t_back )) s; leases: $(held)"
sleep 5
one_player --accounts $N || fail "an account was played from two places at once"
ok "still no account played from two places at once"
echo "farm_pg: all passed"
