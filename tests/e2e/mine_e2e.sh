#!/usr/bin/env bash
# A new account's mine through its first cycles: built and upgraded, producing the scarcest
# metal, collected when ready, idle while a production runs (and then cheap in requests),
# upgraded again once the game offers it; its figures on the API and the bot page.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
export ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim '[{"login":"miner","password":"miner-pw"}]'
source "$(dirname "$0")/sim_log.sh"
P_MS=2000  # a production: 120 game seconds at scale 60
# Silver for the build (100) and one upgrade (200), not for the next (400); iron is far below
# half the ore, so it is the metal to make once the mine can make it (level 2).
# The other buildings stand at levels whose upgrades the silver never reaches, the market has
# sold out, the bank's production runs for days and the polygon's boost too, so that they leave
# the silver and most requests to the mine.
sim /_sim/state -d '{"login":"miner","silver":400,"mine":{"ore":100,"iron":10,"production_s":120},
  "market":{"level":50,"step":7},"fuel_store":{"level":50},"laboratory":{"level":50},
  "arsenal":{"level":20},"bank":{"level":20,"production":{"mode":1,"left_s":900000}},
  "polygon":{"level":20,"boost":{"param":"attack","left_s":900000}}}' >/dev/null

state() { sim '/_sim/state?login=miner'; }
api() { curl -s -b "$T/jar" "$W/api/bot/1/mine/$1"; }
# The mine's own actions among every building's.
MINE_ACTS='(^/building-upgrade/Mine\?|^/production/Mine\?|buildings-0-building)'
MINE_START='^/production/Mine\?.*ILinkListener-start-'

# The base prints this line just before its own read of /buildings, once a cycle.
base_cycles() { grep -c 'База.пуск()' "$T/a.err" || true; }

d=$(workdir w)
start_web_server "$d" a
operator_login
code=$(curl -s -b "$T/jar" -o /dev/null -w '%{http_code}' -d 'login_bot=miner&password_bot=miner-pw' $W/api/add_bot)
[ "$code" = 302 ] || fail "add_bot answered $code"

# Cycle 1: build (the purchase page's buy link), upgrade (buy and confirm), start iron.
after 0 "$MINE_START" 10 || fail "no production was started"
start1=$AT start1_t=$AT_T
[ "$AT_PATH" = "/production/Mine?0-2.ILinkListener-start-iron" ] || fail "started $AT_PATH, not iron"
got=$(kinds 0 "$start1" "$MINE_ACTS" 'upgradeLink|confirmLink')
[ "$got" = "upgradeLink upgradeLink confirmLink" ] || fail "build, buy, confirm expected before the start, got: $got"
lvl=$(state | jq .mine.level)
[ "$lvl" = 2 ] || fail "mine level $lvl after build and upgrade"
ok "cycle 1: the mine is built, upgraded to level 2 (bought and confirmed) and starts iron, the scarcest metal"

# Cycle 2: the collect link once the production is ready, then the next start.
after "$start1" 'takeProductionLink' 10 || fail "the production was never collected"
wait_ms=$(( AT_T - start1_t ))
[ "$wait_ms" -ge "$P_MS" ] && [ "$wait_ms" -le $(( P_MS + 1500 )) ] ||
  fail "collected $wait_ms ms after the start; the production takes $P_MS ms"
iron=$(state | jq .mine.iron)
[ "$iron" -ge 110 ] || fail "iron stock $iron after collecting 100"
after "$AT" "$MINE_START" 10 || fail "no second start"
ok "cycle 2: collected $wait_ms ms after the start (production $P_MS ms), iron stock $iron, next start $AT_PATH"

# Cycle 3 has nothing to do: the game now needs four more minutes for the production that the
# mine expects done in two, and silver is short of the next upgrade.
prod=$(state | jq -c '.mine.production')
metal=$(jq -r .metal <<< "$prod") amount=$(jq -r .amount <<< "$prod")
b0=$(base_cycles)
control "{\"login\":\"miner\",\"mine\":{\"production\":{\"metal\":\"$metal\",\"amount\":$amount,\"left_s\":240}}}"
from=$MARK
after "$from" '^/production/Mine$' 10 || fail "no idle cycle"
sleep 0.5  # the ore step reads the mine page once more; then the mine waits for the game
b1=$(base_cycles)
end=$(( $(last_line) + 1 ))
mapfile -t idle < <(between "$from" "$end" '^/(buildings$|building-upgrade/Mine|production/Mine)' '$2 " " $3')
# The other buildings read "/buildings" too: the arsenal once a cycle, the bank twice a pass,
# the polygon once a pass; each of their rounds reads its own purchase page once.
others=$(between "$from" "$end" '^/building-upgrade/(Armory|Bank|Polygon)$' | awk '/Bank/ { n += 2; next } { n++ } END { print n + 0 }')
n=$(( ${#idle[@]} - (b1 - b0) - others ))
echo "idle cycle: $n requests (the base's own reads in the window: $((b1 - b0)), the other buildings' $others):"
printf '%s\n' "${idle[@]}" | awk 'NR == 1 { t0 = $1 } { printf "  +%4d ms  %s\n", $1 - t0, $2 }'
if between "$from" "$end" "$MINE_ACTS" | grep -qE 'takeProductionLink|ILinkListener'; then fail "the idle cycle acted"; fi
[ "$n" -ge 7 ] && [ "$n" -le 12 ] || fail "an idle mine cycle took $n requests"
ok "cycle 3 while producing, no upgrade offered: $n requests, no action"

# What the idle cycle read shows on the API and the bot page.
declare -A ru=([ore]=руда [iron]=железо)
[ "$(api level)" = "[Уровень: 2]" ] || fail "level route: $(api level)"
[ "$(api mode)" = "[Режим: режим_работа]" ] || fail "mode route: $(api mode)"
[ "$(api name_product)" = "[Тип: ${ru[$metal]}]" ] || fail "product route: $(api name_product), sim makes $metal"
[ "$(api count_product)" = "[Кол: $amount]" ] || fail "count route: $(api count_product), sim makes $amount"
[[ $(api back_time) =~ ^\[Время:\ ([0-9]+m)?[0-9]+s\]$ ]] || fail "time route: $(api back_time)"
mlog=$(api log)
for l in "Шахта.шахтаЗабрать(): ОК" "Шахта.построить(): не надо" "Шахта.проапгрейдить().фнКупить(): не надо" \
  "Шахта.количествоПолучить(): время=\"00:0"; do
  grep -qF -- "$l" <<< "$mlog" || fail "the mine's log lacks: $l"
done
page=$(curl -s -b "$T/jar" $W/gui/bot/1/state)
for v in "шахта_уровень\">2<" "шахта_режим\">режим_работа<" "шахта_сделать_назв\">${ru[$metal]}<" "шахта_сделать_кол\">$amount<"; do
  grep -qF -- "data-stat=\"$v" <<< "$page" || fail "the bot page lacks $v"
done
grep -qE 'data-stat="шахта_сделать_время">00:0[0-2]:[0-9]{2}<' <<< "$page" || fail "the bot page lacks the mine's time"
ok "level, mode, product, count, time and log on the API; the same on the bot page"

# Cycle 4: silver for the next upgrade; the mine collects, buys and confirms it (level 3),
# and starts steel, now the scarcest metal it can make.
control '{"login":"miner","silver":2000}'
from=$MARK
after "$from" "$MINE_START" 10 || fail "no start after the upgrade was offered"
[ "$AT_PATH" = "/production/Mine?0-3.ILinkListener-start-steel" ] || fail "started $AT_PATH, not steel"
got=$(kinds "$from" "$AT" "$MINE_ACTS" 'takeProductionLink|upgradeLink|confirmLink')
[ "$got" = "takeProductionLink upgradeLink confirmLink" ] || fail "collect, buy, confirm expected, got: $got"
st=$(state)
[ "$(jq .mine.level <<< "$st")" = 3 ] || fail "mine level $(jq .mine.level <<< "$st") after the offered upgrade"
[ "$(jq -r .mine.production.metal <<< "$st")" = steel ] || fail "sim makes $(jq -r .mine.production.metal <<< "$st")"
ok "cycle 4: collected, the offered upgrade bought and confirmed (level 3), steel started"
echo "mine: all passed"
