#!/usr/bin/env bash
# Several servers, one farm on PostgreSQL, and PostgreSQL stopped for 60 s: /healthz answers 503
# on every server, every server stops its bots within 20 s of losing the database (game-sim sees
# no game request after that), they play again once it is back, and nothing stored is lost: a
# change the operator made meanwhile and the servers' own records (their start counts, through
# their timed restarts during the outage) are in the database afterwards.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
source "$(dirname "$0")/farm_lib.sh"
N=90
farm_start 3 $N
all_play() { [ "$(playing_with_figures 1)" -ge $N ]; }
wait_until 90 all_play || fail "the bots do not play: $(playing_with_figures 1) of $N; leases: $(held)"
ok "$N bots play on three servers: $(held)"
starts() { psql_ "SELECT string_agg(convert_from(v, 'UTF8')::json->>'count_start', ',' ORDER BY k) FROM zv_kv WHERE k LIKE '/servers/%/server_stat'"; }
before=$(starts)
accounts=$(seq -s, -f 'bot%g' 1 $N)
b=$(psql_ "SELECT bot FROM zv_lease WHERE owner = 's1' ORDER BY bot LIMIT 1")

pg_stop
t_stop=$(now_ms)
unhealthy() { for i in 1 2 3; do [ "$(curl -s -o /dev/null -w '%{http_code}' "$(prof_of $i)/healthz")" = 503 ] || return 1; done; }
wait_until 15 unhealthy || fail "/healthz while the database is out of reach: $(curl -s "$(prof_of 1)/healthz")"
ok "/healthz answers 503 on every server: $(curl -s "$(prof_of 1)/healthz")"
# The operator turns auto-run off on a bot of s1 meanwhile: kept, written once the database is back.
curl -s -b "$T/jar1" -o /dev/null -X POST "$(web_of 1)/gui/bot/$b/auto_off"
sleep $(( (t_stop + 60000 - $(now_ms)) / 1000 ))
# Every server stopped its bots within 20 s (and a second for a request on its way).
late=$(one_player --quiet-between $((t_stop + 21000)) "$(now_ms)" | tail -n 1)
[ "$late" = 0 ] || fail "game requests more than 20 s after the database went: $(one_player --quiet-between $((t_stop + 21000)) "$(now_ms)")"
last=$(python3 - "$LOG" "$t_stop" <<'PY'
import json, sys
t = [r["t"] for r in map(json.loads, open(sys.argv[1])) if not r.get("control") and r["t"] >= int(sys.argv[2])]
print(round((max(t) - int(sys.argv[2])) / 1000, 1) if t else 0)
PY
)
ok "every bot stopped within 20 s of the database going: the last game request came $last s after"

pg_start
t_start=$(now_ms)
back() { [ -z "$(one_player --quiet-since "$t_start" "$accounts")" ]; }
wait_until 90 back || fail "not playing again: $(one_player --quiet-since "$t_start" "$accounts" | cut -c1-200); leases: $(held)"
ok "every bot plays again $(( ($(now_ms) - t_start) / 1000 )) s after the database came back; leases: $(held)"

# Nothing stored is lost.
rec=$(psql_ "SELECT convert_from(v, 'UTF8') FROM zv_kv WHERE k = '/bots/$b'")
[[ $rec == *'"login":"bot'"$b"'"'* && $rec != *is_auto_run* ]] || fail "the change made during the outage is not stored: $rec"
[ "$(psql_ "SELECT count(*) FROM zv_kv WHERE starts_with(k, '/bots/') AND k <> '/bots/list'")" = $N ] || fail "bot records lost"
[ "$(psql_ "SELECT convert_from(v, 'UTF8') FROM zv_kv WHERE k = '/bots/list'" | tr ';' '\n' | sort -n | paste -sd';')" = "$(seq -s';' 1 $N)" ] || fail "the list changed"
wait_until 30 eval '[ "$(starts)" != "$before" ]' || fail "the servers' start counts did not go on: $before"
after=$(starts)
IFS=, read -ra a <<< "$before"; IFS=, read -ra z <<< "$after"
for i in 0 1 2; do [ "${z[$i]}" -gt "${a[$i]}" ] || fail "start counts before $before, after $after"; done
ok "nothing stored is lost: the change made meanwhile, every record, the list, the start counts ($before, then $after)"
one_player --accounts $N || fail "an account was played from two places at once"
echo "farm_pg_outage: all passed"
