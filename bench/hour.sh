#!/usr/bin/env bash
# Requests per bot and game hour, by component: N fresh accounts against game-sim for one game
# hour at a time scale, every building and activity running; counted in game-sim's log.
# Usage: [BUILD=dir] bench/hour.sh [N] [TIME_SCALE]
N=${1:-2}; SCALE=${2:-60}
source "$(dirname "$0")/../tests/e2e/lib.sh" "${BUILD:-$(dirname "$0")/../build}"
export STAGE=${STAGE:-local} ZELVARK_TIME_SCALE=$SCALE
SIM_ARGS="--time-scale $SCALE" start_sim "$(bot_accounts "$N")"
# Silver and fuel to spend, so that the buildings build, upgrade and produce and the fuel
# attack fights; a battle every 30 game minutes (game-sim's timetable).
for i in $(seq "$N"); do sim /_sim/state -d "{\"login\":\"bot$i\",\"silver\":20000,\"fuel\":300}" >/dev/null; done
d=$(workdir w)
seed_bots "$d" "$N"
# The server ends itself after 20 game minutes: three lives make the hour, each started again
# at once as a supervisor would.
for life in 1 2 3; do
  start_server "$d" "srv$life"
  wait_exit $SERVER_PID $(( 1200 / SCALE + 30 )) || fail "life $life did not end by itself"
done
/usr/bin/python3 - "$T/sim/requests.jsonl" "$N" <<'PY'
import json, re, sys, collections
parts = [("login", r"^/(signin.*)?$"), ("hangar", r"^/angar"), ("tank parameters", r"^/(pimp|power)/"),
         ("base overview (/buildings, shared)", r"^/buildings"), ("mine", r"Mine"), ("arsenal", r"Armory"),
         ("bank", r"Bank"), ("polygon", r"[Pp]olygon"), ("market", r"[Mm]arket"),
         ("fuel store", r"fuelStore|FuelStorage"), ("laboratory", r"Laboratory"), ("convoy", r"^/convoy"),
         ("masters battle", r"^/pvp"), ("missions", r"^/missions"), ("fuel attack", r"^/battle"),
         ("battle", r"^/pve")]
count = collections.Counter()
total = 0
for line in open(sys.argv[1]):
    try:
        r = json.loads(line)
    except ValueError:
        continue
    if r.get("control"):
        continue
    total += 1
    path = r["path"]
    for name, pat in parts:
        if re.search(pat, path):
            count[name] += 1
            break
    else:
        count["other"] += 1
n = int(sys.argv[2])
print(f"requests per bot and game hour: {total / n:.0f}")
for name, c in count.most_common():
    print(f"  {name:38s} {c / n:7.1f}  {100 * c / total:5.1f}%")
PY
