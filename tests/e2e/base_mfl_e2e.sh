#!/usr/bin/env bash
# A fresh account's market, fuel store and laboratory over four lives of the server (each life
# is the server's own 20 minutes, scaled): built in the first life and the market buys gold while
# the price suits the silver; upgraded in the second once the silver is there; nothing bought
# while nothing is offered. No request reaches the game's plain-HTTP port. The requests of one
# bot over one scaled hour (lives 2 to 4) are counted in game-sim's log and split by building.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
SCALE=100
export ZELVARK_TIME_SCALE=$SCALE
SIM_ARGS="--time-scale $SCALE" start_sim "$(bot_accounts 1)"
LOG=$T/sim/requests.jsonl
LIFE_S=$(( 1200 / SCALE ))

state() { sim '/_sim/state?login=bot1'; }
control() { sim /_sim/state -d "$1" >/dev/null; }
api() { curl -s -b "$T/jar" "$W/api/bot/1/$1"; }
last_line() { wc -l < "$LOG"; }
# wait_state JQ [SECONDS]: until the account's state satisfies the jq test.
wait_state() {
  for _ in $(seq $(( ${2:-10} * 10 ))); do state | jq -e "$1" >/dev/null && return 0; sleep 0.1; done
  return 1
}
# wait_api ROUTE TEXT [SECONDS]: until the route's answer holds TEXT.
wait_api() {
  for _ in $(seq $(( ${3:-10} * 10 ))); do api "$1" | holds "$2" && return 0; sleep 0.1; done
  return 1
}
# paths FROM REGEX: the game paths (no control requests) after log line FROM that match REGEX.
paths() { tail -n +$(( $1 + 1 )) "$LOG" | jq -r 'select(.control != true) | .path' | grep -E "$2" || true; }
# life NAME: one life of the server in $d, logged in as the operator; LIFE_FROM marks its start.
life() {
  LIFE_FROM=$(last_line)
  start_web_server "$d" "$1"
  operator_login
}
end_life() {
  wait_exit "$SERVER_PID" $(( LIFE_S + 15 )) || fail "the server did not end its life by itself"
  [ "$ST" = 0 ] || fail "the server ended with status $ST"
}

# A mine far along and busy for many hours, an arsenal and a polygon whose upgrades the silver
# never reaches and a bank whose silver takes days: they spend and pay no silver while the
# three are watched.
control '{"login":"bot1","silver":1100,"gold":0,"mine":{"level":20,"production":{"metal":"ore","amount":100,"left_s":360000}},
  "arsenal":{"level":20},"bank":{"level":20,"production":{"mode":1,"left_s":900000}},"polygon":{"level":20}}'
d=$(workdir w)
seed_bots "$d" 1

# ---- Life 1: built, and the market buys ----
life a
wait_state '.market.level == 1 and .fuel_store.level == 1 and .laboratory.level == 1' 10 ||
  fail "not all three were built: $(state | jq -c '{market, fuel_store, laboratory}')"
wait_state '.market.step == 4' 5 || fail "the market bought $(state | jq .market.step) times, not 4"
st=$(state)
[ "$(jq .gold <<< "$st")" = 40 ] || fail "gold $(jq .gold <<< "$st") after four purchases of 10"
got=$(paths "$LIFE_FROM" '^/(market|building-upgrade/Market)' | paste -sd' ' -)
want="/building-upgrade/Market /building-upgrade/Market?0-1.ILinkListener-upgradeLink-link"
want+=" /building-upgrade/Market?0-2.ILinkListener-confirmLink /market"
for s in 1 2 3 4; do want+=" /market?0-$s.ILinkListener-lots-0-buyLink"; done
[ "$got" = "$want" ] || fail "the market's requests: $got"
for b in FuelStorage; do
  got=$(paths "$LIFE_FROM" "^/building-upgrade/$b" | paste -sd' ' -)
  [ "$got" = "/building-upgrade/$b /building-upgrade/$b?0-1.ILinkListener-upgradeLink-link /building-upgrade/$b?0-2.ILinkListener-confirmLink" ] ||
    fail "the $b build: $got"
done
got=$(paths "$LIFE_FROM" '^/building-upgrade/Laboratory' | head -3 | paste -sd' ' -)
[ "$got" = "/building-upgrade/Laboratory /building-upgrade/Laboratory /building-upgrade/Laboratory?0-1.ILinkListener-upgradeLink-link" ] ||
  fail "the laboratory's build: $got"
ok "life 1: market, fuel store and laboratory built (the two with buy and confirm, the laboratory at once); the market bought at 10, 50, 100, 500 and stopped at 1000"

wait_api market/last "построен; куплено золота: 4, цена теперь 1000 серебра" 5 || fail "market/last: $(api market/last)"
wait_api labor/level "[Уровень: 1]" 10 || fail "labor/level: $(api labor/level)"
# The level is the one read at the start of the pass, before the build.
[ "$(api market/level)" = "[Уровень: 0]" ] || fail "market/level: $(api market/level)"
[ "$(api fuel_store/level)" = "[Уровень: 0]" ] || fail "fuel_store/level: $(api fuel_store/level)"
[[ $(api fuel_store/fuel) =~ ^\[Топливо:\ [1-9][0-9]*\]$ ]] || fail "fuel_store/fuel: $(api fuel_store/fuel)"
api fuel_store/last | holds "построен; топливо" || fail "fuel_store/last: $(api fuel_store/last)"
page=$(curl -s -b "$T/jar" "$W/gui/bot/1/state")
for r in market/level market/last fuel_store/level fuel_store/fuel fuel_store/last labor/level labor/last; do
  grep -qF "data-text=\"$r\"" <<< "$page" || fail "the bot page lacks $r"
done
ok "levels, fuel and last deeds on the API and the bot page: market $(api market/last)"

# Nothing is offered for the rest of the life: nothing more is bought.
control '{"login":"bot1","silver":0}'
mark=$(last_line)
end_life
[ -z "$(paths "$mark" 'upgradeLink|confirmLink|buyLink')" ] || fail "bought with no silver: $(paths "$mark" 'upgradeLink|confirmLink|buyLink')"
n=$(paths "$mark" '^/building-upgrade/Laboratory$' | wc -l)
[ "$n" -ge 2 ] || fail "the laboratory looked $n times in the rest of the life"
ok "life 1 ended by itself (status 0); without silver nothing more was bought ($n looks of the laboratory)"

# ---- Lives 2 to 4: one scaled hour; the second life upgrades what is offered ----
control '{"login":"bot1","silver":2000}'
HOUR_FROM=$(last_line)
life b
wait_state '.market.level == 2 and .fuel_store.level == 2 and .laboratory.level == 2' 10 ||
  fail "not all three were upgraded: $(state | jq -c '{market, fuel_store, laboratory}')"
for b in Market FuelStorage; do
  got=$(paths "$LIFE_FROM" "^/building-upgrade/$b" | paste -sd' ' -)
  [ "$got" = "/building-upgrade/$b /building-upgrade/$b?0-1.ILinkListener-upgradeLink-link /building-upgrade/$b?0-2.ILinkListener-confirmLink" ] ||
    fail "the $b upgrade: $got"
done
wait_api market/last "уровень 1, куплен апгрейд; золото не куплено, цена теперь 1000 серебра" 5 ||
  fail "market/last: $(api market/last)"
[ "$(state | jq .market.step)" = 4 ] || fail "the market bought at 1000 with $(state | jq .silver) silver"
wait_api labor/level "[Уровень: 2]" 10 || fail "labor/level: $(api labor/level)"
[ "$(api market/level)" = "[Уровень: 1]" ] || fail "market/level: $(api market/level)"
api fuel_store/last | holds "уровень 1, куплен апгрейд" || fail "fuel_store/last: $(api fuel_store/last)"
ok "life 2: market, fuel store and laboratory upgraded to level 2 once offered; no gold at 1000 with $(state | jq .silver) silver"
control '{"login":"bot1","silver":0}'
end_life
life c
end_life
life d
end_life

# ---- No request on the plain-HTTP port ----
plain=$(jq -r 'select(.scheme != "https") | .path' "$LOG" | head -5)
[ -z "$plain" ] || fail "requests on the plain-HTTP port: $plain"
ok "all $(wc -l < "$LOG") requests came over HTTPS; none reached the plain-HTTP port"

# ---- One scaled hour of one bot, by building ----
/usr/bin/python3 - "$LOG" "$HOUR_FROM" "$T/b.err" "$T/c.err" "$T/d.err" <<'PY' || fail "the hour's count"
import json, re, sys
log, start, errs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
paths = []
for n, line in enumerate(open(log), 1):
    try:
        r = json.loads(line)
    except ValueError:
        continue  # the line game-sim is writing now
    if n > start and not r.get("control"):
        paths.append(r["path"])
err = "".join(open(e).read() for e in errs)
groups = [
    ("login", r"^/(signin.*)?$"),
    ("hangar", r"^/(angar|pimp/|power/)"),
    ("market", r"^/(market|building-upgrade/Market)"),
    ("fuel store", r"^/(fuelStore|building-upgrade/FuelStorage)"),
    ("laboratory", r"^/building-upgrade/Laboratory"),
    ("mine", r"^/(production/Mine|building-upgrade/Mine)|^/buildings\?.*buildings-0-.*takeProductionLink"),
    ("arsenal", r"^/(production/Armory|building-upgrade/Armory)"),
    ("bank", r"^/(production/Bank|building-upgrade/Bank)|^/buildings\?.*buildings-1-.*takeProductionLink"),
    ("polygon", r"^/(polygon|building-upgrade/Polygon)"),
    ("base clicks", r"^/buildings\?"),
    ("/buildings", r"^/buildings$"),
]
count = {g: 0 for g, _ in groups}
other = []
for p in paths:
    for g, rx in groups:
        if re.search(rx, p):
            count[g] += 1
            break
    else:
        other.append(p)
# "/buildings" is read by several components: each one's reads follow from its passes.
market_passes = sum(1 for p in paths if p == "/market")
lab_passes = sum(1 for p in paths if p == "/building-upgrade/Laboratory")
fuel_cycles = err.count("СкладТоплива.пуск()\n")
base_cycles = err.count("База.пуск()\n")
# The arsenal reads it once a cycle (and once more to look for a build in each life's first),
# the bank twice a pass, the polygon once a pass for its level.
arsenal_cycles = sum(1 for p in paths if p == "/building-upgrade/Armory")
bank_passes = sum(1 for p in paths if p == "/building-upgrade/Bank")
polygon_passes = sum(1 for p in paths if p == "/building-upgrade/Polygon")
reads = {"market": 2 * market_passes, "fuel store": 3 * fuel_cycles, "laboratory": lab_passes, "base": base_cycles,
         "arsenal": arsenal_cycles + len(errs), "bank": 2 * bank_passes, "polygon": polygon_passes}
reads["mine"] = count["/buildings"] - sum(reads.values())
total = len(paths)
print(f"one bot, one scaled hour (three server lives): {total} requests")
print(f"  {'component':12} {'own pages':>9} {'/buildings':>10} {'all':>5} {'share':>6}")
rows = [("login", count["login"], 0), ("hangar", count["hangar"], 0),
        ("base", count["base clicks"], reads["base"]), ("mine", count["mine"], reads["mine"]),
        ("market", count["market"], reads["market"]), ("fuel store", count["fuel store"], reads["fuel store"]),
        ("laboratory", count["laboratory"], reads["laboratory"]), ("arsenal", count["arsenal"], reads["arsenal"]),
        ("bank", count["bank"], reads["bank"]), ("polygon", count["polygon"], reads["polygon"]),
        ("other", len(other), 0)]
for name, own, b in rows:
    print(f"  {name:12} {own:9} {b:10} {own + b:5} {100 * (own + b) / total:5.1f}%")
print(f"  (/buildings: {count['/buildings']} reads; the mine's are what the others' passes leave)")
if other:
    print("  other paths:", sorted(set(other))[:10])
assert reads["mine"] >= 0, "more /buildings reads expected than seen"
assert sum(o + b for _, o, b in rows) == total
PY
echo "market, fuel store, laboratory: all passed"
