#!/usr/bin/env bash
# A restart while the game site refuses every page: every bot shows its last known gold, silver
# and fuel with their age (kept in the store under "/figures/N", at most one write a minute a
# bot), the farm's totals hold, and no bot reads "остановлен" unless the operator stopped it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
N=200
export ZELVARK_TIME_SCALE=20
d=$(workdir w)
seed_bots "$d" $N
SIM_ARGS="--time-scale 20" start_sim "$(bot_accounts $N)"
start_web_server "$d" srv 60
operator_login
bots() { curl -s -b "$T/jar" "$W/api/bots"; }
for _ in $(seq 150); do [ "$(bots | jq '.summary.bots.playing')" = "$N" ] && break; sleep 0.2; done
[ "$(bots | jq '.summary.bots.playing')" = "$N" ] || fail "not every bot plays"
# Two rounds of the figures' writes (one a scaled minute: 3 s here).
sleep 7
before=$(bots | jq -c '.summary | {gold, silver, fuel}')
kill -TERM "$SERVER_PID"; wait_exit "$SERVER_PID" 20 || fail "the server did not stop"
ok "$N bots played; totals before the stop: $before"

# What the store kept, bot by bot.
for i in $(seq $N); do printf '%s\t%s\n' "$i" "$("$STORE" "$d/store" get "/figures/$i")"; done > "$T/kept.tsv"
kept=$(cut -f2 "$T/kept.tsv" | jq -s -c '{gold: map(.gold) | add, silver: map(.silver) | add, fuel: map(.fuel) | add}')
[ "$(cut -f2 "$T/kept.tsv" | jq -s 'map(select(.level > 0 and .ms > 0)) | length')" = "$N" ] || fail "not every bot's figures were kept"

# The game refuses every page; the server starts again.
sim /_sim/fault -d '{"path":"*","kind":"status","status":503}' > /dev/null || fail "the fault"
start_web_server "$d" srv2 60
operator_login
for _ in $(seq 100); do [ "$(bots | jq '.rows | length')" = "$N" ] && break; sleep 0.2; done
bots > "$T/after.json"
after=$(jq -c '.summary | {gold, silver, fuel}' "$T/after.json")
[ "$after" = "$kept" ] || fail "totals after the restart $after, kept $kept"
# Each row: its kept figures, marked as such with their time; its health not "остановлен".
bad=$(jq -r '.rows[] | select(.stale != true or .figuresMs <= 0 or .healthText == "остановлен" or .run == "stopped") | .number' \
  "$T/after.json")
[ -z "$bad" ] || fail "rows without their last known figures or shown stopped: $bad"
while IFS=$'\t' read -r i rec; do
  row=$(jq -c --argjson n "$i" '.rows[] | select(.number == $n) | {gold, silver, fuel, figuresMs}' "$T/after.json")
  want=$(jq -c '{gold, silver, fuel, figuresMs: .ms}' <<<"$rec")
  [ "$row" = "$want" ] || fail "bot $i shows $row, kept $want"
done < "$T/kept.tsv"
ok "after the restart every bot shows its kept figures with their time; totals $after (before the stop $before)"
healths=$(jq -c '[.rows[] | .healthText] | group_by(.) | map({(.[0]): length}) | add' "$T/after.json")
runs=$(jq -c '[.rows[] | .runText] | group_by(.) | map({(.[0]): length}) | add' "$T/after.json")
ok "while the game refuses every page the bots read $healths, do $runs"
page=$(curl -s -b "$T/jar" "$W/api/bot/1/figures")
[ "$(jq .stale <<<"$page")" = true ] && [ "$(jq '.nowMs - .ms' <<<"$page")" -gt 0 ] || fail "bot 1's page: $page"
ok "bot 1's page shows its figures as last known, $(( $(jq '.nowMs - .ms' <<<"$page") / 1000 )) scaled s old"

# Only the operator's stop reads "остановлен".
r=$(curl -s -b "$T/jar" -H 'Content-Type: application/json' -d '{"action":"stop","numbers":[7]}' "$W/api/bots/action")
[ "$(jq .done <<<"$r")" = 1 ] || fail "the stop of bot 7: $r"
sleep 1.2
stopped=$(bots | jq -c '[.rows[] | select(.healthText == "остановлен" or .run == "stopped") | [.number, .runText]]')
[ "$stopped" = '[[7,"остановлен оператором"]]' ] || fail "stopped rows: $stopped"
ok "only bot 7, stopped by the operator, reads остановлен ($stopped)"
echo "console restart: all passed"
