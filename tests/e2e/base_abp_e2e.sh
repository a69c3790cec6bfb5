#!/usr/bin/env bash
# A new account's arsenal, bank and polygon over two lives of the server (20 scaled minutes
# each): built, producing by their rules, collected, upgraded and accelerated when the game
# offers it, the bank's silver paid out, the polygon's boosts taken on the weakest parameter and
# ending; their figures, modes, times and logs on the API and the bot page; and the requests of
# an idle arsenal cycle and of a bank pass, counted in game-sim's log.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
export ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim '[{"login":"builder","password":"builder-pw"}]'
source "$(dirname "$0")/sim_log.sh"
# A step that fails outside a check says where.
set -E
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

state() { sim '/_sim/state?login=builder'; }
st() { state | jq -r "$1"; }
api() { curl -s -b "$T/jar" "$W/api/bot/1/$1"; }
# wait_api ROUTE REGEX [SECONDS]: waits until the route's answer matches.
wait_api() {
  for _ in $(seq $(( ${3:-10} * 10 ))); do [[ $(api "$1") =~ $2 ]] && return 0; sleep 0.1; done
  fail "$1 answered $(api "$1"), not $2"
}
# wait_state JQ [SECONDS]: waits until the account's state makes the jq expression true.
wait_state() {
  for _ in $(seq $(( ${2:-10} * 10 ))); do [ "$(st "$1")" = true ] && return 0; sleep 0.1; done
  fail "the game never came to $1: $(state | jq -c '{silver, arsenal, bank, polygon}')"
}
# The mine stands at a level whose upgrade the silver never reaches and makes ore for days, the
# market, fuel store and laboratory are far along and the market sold out, so that they leave
# the silver and most requests to the arsenal, the bank and the polygon. The arsenal's productions
# take 120 game seconds (2 s), the bank's first mode 240 (4 s: the base sees it running at
# least once), the polygon's boosts 30; silver for the arsenal (150), the bank (200) and the
# polygon (100), which build in whatever order their tasks come to it.
sim /_sim/state -d '{"login":"builder","silver":460,
  "mine":{"level":20,"production":{"metal":"ore","left_s":900000}},
  "market":{"level":50,"step":7},"fuel_store":{"level":50},"laboratory":{"level":50},
  "arsenal":{"production_s":120},"bank":{"production_s":240},"polygon":{"boost_s":30}}' >/dev/null

d=$(workdir w)
start_web_server "$d" a
operator_login
code=$(curl -s -b "$T/jar" -o /dev/null -w '%{http_code}' -d 'login_bot=builder&password_bot=builder-pw' $W/api/add_bot)
[ "$code" = 302 ] || fail "add_bot answered $code"

# ---- First life ----

# The arsenal is built by its purchase page's buy link, the bank by buy and confirm.
wait_state '.arsenal.level >= 1 and .bank.level >= 1 and .polygon.level >= 1' 10
after 0 '^/building-upgrade/Armory\?0-1\.ILinkListener-upgradeLink-link$' 1 || fail "the arsenal was not bought"
got=$(kinds 0 $(( $(last_line) + 1 )) '^/building-upgrade/Bank\?' 'upgradeLink|confirmLink')
[ "$got" = "upgradeLink confirmLink" ] || fail "the bank's purchase: $got"
ok "arsenal built by its buy link, bank by buy and confirm"

# The arsenal's stocks are all 0: repair kits first.
after 0 '^/production/Armory\?.*ILinkListener-start-' 10 || fail "the arsenal started nothing"
[[ $AT_PATH == */production/Armory\?0-4.ILinkListener-start-repairkit ]] || fail "the arsenal started $AT_PATH first"
start1=$AT start1_t=$AT_T
# Enough repair kits now; of the shells the high-explosive is to be made (20 < 30; 25 is not below 20).
control '{"login":"builder","arsenal":{"repairkit":100,"ap":30,"he":20,"hc":25}}'
after "$start1" 'ILinkListener-ammunition-takeProductionLink' 10 || fail "the repair kits were never collected"
wait_ms=$(( AT_T - start1_t ))
[ "$wait_ms" -ge 2000 ] || fail "collected $wait_ms ms after the start; the production takes 2000 ms"
after "$AT" '^/production/Armory\?.*ILinkListener-start-' 10 || fail "no second start"
[[ $AT_PATH == *ILinkListener-start-he ]] || fail "with repair kits 110, ap 30, he 20, hc 25 the arsenal started $AT_PATH"
[ "$(st .arsenal.repairkit)" -ge 110 ] || fail "repair kits $(st .arsenal.repairkit) after collecting 10"
ok "arsenal: repair kits first, collected from its own page $wait_ms ms after the start, then high-explosive by the stocks"

# The polygon: built by buy and confirm, the free boost taken on the weakest parameter
# (durability 70), and another once that one has ended.
got=$(kinds 0 $(( $(last_line) + 1 )) '^/building-upgrade/Polygon\?' 'upgradeLink|confirmLink')
[ "$got" = "upgradeLink confirmLink" ] || fail "the polygon's purchase: $got"
from=0
after "$from" '^/polygon\?.*ILinkListener-boosts-getFree-' 10 || fail "no boost was taken"
[ "$AT_PATH" = "/polygon?0-1.ILinkListener-boosts-getFree-durability" ] || fail "the first boost: $AT_PATH"
boost1=$AT
after "$boost1" '^/polygon\?.*ILinkListener-boosts-getFree-' 10 || fail "no boost after the first ended"
ok "polygon built by buy and confirm; the boost on durability (the weakest), another after it ended"
wait_api polygon/name_product '^\[Тип: усиление-(прочность|точность|броня|атака)\]$'
wait_api polygon/count_product '^\[Кол: \+15\]$'
[[ $(api polygon/back_time) =~ ^\[Время:\ [0-9]+s\]$ ]] || fail "polygon time: $(api polygon/back_time)"
[ "$(api polygon/level)" = "[Уровень: 1]" ] || fail "polygon level: $(api polygon/level)"

# Upgrades offered: both bought and confirmed. The arsenal's takes 8 game minutes, the last 5
# of them accelerated for free by the base, which shows it as an upgrade meanwhile (the
# polygon's acceleration waits on its countdown, so its upgrade is done at the confirmation).
control '{"login":"builder","silver":460,"arsenal":{"upgrade_time_s":480}}'
from=$MARK
wait_state '.arsenal.upgrade_left_s > 0 and .polygon.level == 2' 10
got=$(kinds "$from" $(( $(last_line) + 1 )) '^/building-upgrade/Armory\?' 'upgradeLink|confirmLink')
[ "$got" = "upgradeLink confirmLink" ] || fail "the arsenal's upgrade: $got"
got=$(kinds "$from" $(( $(last_line) + 1 )) '^/building-upgrade/Polygon\?' 'upgradeLink|confirmLink')
[ "$got" = "upgradeLink confirmLink" ] || fail "the polygon's upgrade: $got"
wait_api arsenal/mode '^\[Режим: режим_апгрейд\]$' 6
wait_state '.arsenal.level == 2' 8
after "$from" 'buildings-2-building-rootBlock-actionPanel-freeBoostLink' 1 || fail "the arsenal's upgrade was not accelerated"
ok "arsenal and polygon upgrades bought and confirmed; the arsenal's shown as an upgrade and accelerated for free"
# After the free acceleration the arsenal works again: the base shows what its block makes.
wait_api arsenal/mode '^\[Режим: (фугасы|ремки|кумулятивы|бронебойки)\]$' 6
wait_api arsenal/level '^\[Уровень: 2\]$' 6

# The arsenal's figures and log on the API and the bot page.
alog=$(api arsenal/log)
# (The log keeps its last 50 lines: those of the last few cycles.)
for l in "Арсенал.пуск().фнРабота()" "Арсенал.проапгрейдить(): не надо" "Арсенал.проапгрейдить().фнПодтверждение(): не надо" \
  "Арсенал.СтатаОбновить(): бронебойки=30" "Арсенал.уровеньОбновить(): уровень=2"; do
  grep -qF -- "$l" <<< "$alog" || fail "the arsenal's log lacks: $l"
done
[[ $(api arsenal/name_product) =~ ^\[Тип:\ (фугасы|ремки|кумулятивы|бронебойки)\]$ ]] || fail "arsenal product: $(api arsenal/name_product)"
[[ $(api arsenal/count_product) = "[Кол: 0]" ]] || fail "arsenal count: $(api arsenal/count_product)"
page=$(curl -s -b "$T/jar" $W/gui/bot/1/state)
grep -qF 'data-stat="полигон_уровень">2<' <<< "$page" || fail "the bot page lacks the polygon's level"
grep -qE 'data-stat="полигон_сделать_назв">усиление-[^<]+<' <<< "$page" || fail "the bot page lacks the polygon's boost"
grep -qE 'data-field="оружейная_режим">(фугасы|ремки|кумулятивы|бронебойки|режим_работа)<' <<< "$page" ||
  fail "the bot page lacks the arsenal's mode"
grep -qE 'data-field="оружейная_ремки">1[0-9]{2}<' <<< "$page" || fail "the bot page lacks the arsenal's repair kits"
stat=$(curl -s -b "$T/jar" -d 'bot_number=1' $W/bot/stat)
[ "$(jq -r '.["полигон_уровень"]' <<< "$stat")" = 2 ] || fail "/bot/stat polygon level: $stat"
[[ $(jq -r '.["полигон_сделать_назв"]' <<< "$stat") == усиление-* ]] || fail "/bot/stat polygon boost: $stat"
ok "arsenal and polygon figures, modes, times and logs on the API, the bot page and /bot/stat"

# ---- Second life ----

# The bank rests 30 game minutes after its build: it produces in the next life. Its silver stays
# short of an upgrade; the arsenal makes shells for days and the polygon's boost runs for days,
# so that they stay quiet while the requests are counted.
wait_exit "$SERVER_PID" 30 || fail "the first life did not end"
[ "$ST" = 0 ] || fail "the first life ended with status $ST"
control '{"login":"builder","silver":0,"arsenal":{"repairkit":200,"production":{"shell":"he","left_s":900000}},
  "polygon":{"boost":{"param":"attack","left_s":900000}}}'
life2=$MARK
start_web_server "$d" b

after "$life2" '^/production/Bank\?.*ILinkListener-start-' 10 || fail "the bank started nothing"
[ "$AT_PATH" = "/production/Bank?0-1.ILinkListener-start-1" ] || fail "the bank started $AT_PATH, not the first mode"
bank1=$AT
wait_api bank/mode '^\[Режим: режим_работа\]$' 6
wait_api bank/name_product '^\[Тип: Серебро-100\]$' 1
[[ $(api bank/back_time) =~ ^\[Время:\ ([0-9]+m)?[0-9]+s\]$ ]] || fail "bank time: $(api bank/back_time)"
ok "bank: the first mode started (\"00:04:00\" sorts before \"00:12:00\"); the base shows it working on Серебро-100"
after "$bank1" 'buildings-1-building-rootBlock-actionPanel-takeProductionLink' 8 || fail "the bank's silver was never collected"
collect1=$AT
wait_state '.bank.paid_out == 100' 2
after "$collect1" '^/production/Bank\?.*ILinkListener-start-' 3 || fail "no second bank production"
start2=$AT
ok "bank: 100 silver paid out at its next pass, 5 game minutes later, and production started again"
[ "$(st .bank.paid_out)" -ge 100 ] || fail "paid out: $(st .bank.paid_out)"

# Counting: every request of an idle arsenal cycle and of the bank's two passes, from
# game-sim's log.
rows() { reqs | awk -F'\t' -v a="$1" '$1 > a'; }
cycles=$(rows "$life2" | awk -F'\t' '
  # An idle arsenal cycle: from its purchase page to its second read of its own page. Windows
  # with another building'"'"'s request are passed over, the hangar'"'"'s pages are not the
  # arsenal'"'"'s; the base'"'"'s read of "/buildings" may fall in one, so the smallest count is the
  # cycle'"'"'s.
  $3 == "/building-upgrade/Armory" { open = 1; n = 0; pages = 0; other = 0; list = "" }
  open && ($3 ~ /Armory/ || $3 == "/buildings") { n++; list = list " " $3 }
  open && $3 ~ /Bank|Polygon|Mine|polygon|start-|take/ { other = 1 }
  open && $3 == "/production/Armory" && ++pages == 2 { if (!other) print n "\t" list; open = 0 }')
[ -n "$cycles" ] || fail "no idle arsenal cycle in the log"
arsenal_n=$(cut -f1 <<< "$cycles" | sort -n | head -1)
echo "idle arsenal cycles (requests, paths):"; sed 's/^/  /' <<< "$cycles"
[ "$arsenal_n" = 4 ] || fail "an idle arsenal cycle took $arsenal_n requests"
# bank_pass END: the requests that can be the bank's (the others' apart) from its read of the
# base before its collect to the start at log line END.
bank_pass() {
  rows "$life2" | awk -F'\t' -v end="$1" '
    $1 > end { exit }
    $3 !~ /^\/buildings$|buildings-1-building|^\/building-upgrade\/Bank$|^\/production\/Bank/ { next }
    $3 == "/buildings" && !collected { n = 0; list = "" }
    $3 ~ /buildings-1-building/ { collected = 1 }
    { n++; list = list " " $3 }
    $1 == end { print n "\t" list }
    $3 ~ /^\/production\/Bank\?/ { collected = 0 }'
}
# Two passes that collect and start again, five game minutes apart (the first pass of a life
# shares its moment with every other task's start).
after "$start2" 'buildings-1-building-rootBlock-actionPanel-takeProductionLink' 8 || fail "no second collect"
after "$AT" '^/production/Bank\?.*ILinkListener-start-' 3 || fail "no third bank production"
start3=$AT
pass2=$(bank_pass "$start2") pass3=$(bank_pass "$start3")
echo "bank passes that collect and start (requests, paths):"; sed 's/^/  /' <<< "$pass2"$'\n'"$pass3"
bank_n=$(printf '%s\n%s\n' "$pass2" "$pass3" | cut -f1 | sort -n | head -1)
[ "$bank_n" = 6 ] || fail "a bank pass took $bank_n requests"
ok "an idle arsenal cycle: $arsenal_n requests; a bank pass that collects and starts: $bank_n"

# Silver for the bank's upgrade: bought and confirmed at its next pass.
control '{"login":"builder","silver":3000}'
from=$MARK
wait_state '.bank.level == 2' 8
got=$(kinds "$from" $(( $(last_line) + 1 )) '^/building-upgrade/Bank\?' 'upgradeLink|confirmLink')
[ "$got" = "upgradeLink confirmLink" ] || fail "the bank's upgrade: $got"
ok "bank upgrade bought and confirmed when offered"

plain=$(jq -r 'select(.scheme != "https") | .path' "$LOG" | head -3)
[ -z "$plain" ] || fail "requests on the plain-HTTP port: $plain"
ok "every request went to the HTTPS origin"
echo "base_abp: all passed"
