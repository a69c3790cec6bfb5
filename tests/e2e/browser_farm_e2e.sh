#!/usr/bin/env bash
# The console of a farm of 1,000 bots playing on game-sim at time scale 20, in headless
# Chromium: the list's first load (under 300 ms, under 3,000 elements, one line a row), the
# health tiles as filters, "log in again every failed bot" reaching exactly the failed ones,
# the 1,000 selected and stopped in one action (under 2 s), a refresh with no figure changed
# (under 2 KB), and screenshots at 1280 and 390 px under build/browser/ of the list, a failing
# bot's page, the events and the charts, with no internal text outside "подробности".
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
N=1000
FAILING=7,57,77,150,333,500,777,999
export ZELVARK_TIME_SCALE=20
# The game site is not the system under test: on a machine of two cores it yields the CPU to the
# server and the browser, as a remote site would not take it from them at all.
printf '#!/bin/sh\nexec nice -n 15 %q "$@"\n' "$GAMESIM" > "$T/sim.sh"
chmod +x "$T/sim.sh"
GAMESIM=$T/sim.sh
d=$(workdir w)
seed_bots "$d" $N
SIM_ARGS="--time-scale 20" start_sim "$(bot_accounts $N)"
for i in ${FAILING//,/ }; do
  sim /_sim/state -d "{\"login\":\"bot$i\",\"password\":\"changed-$i\"}" > /dev/null || fail "no new password for bot$i"
done
start_web_server "$d" srv 60
operator_login
playing() { curl -s -b "$T/jar" "$W/api/bots" | jq '.summary.bots.playing'; }
want=$(( N - $(tr ',' '\n' <<<"$FAILING" | wc -l) ))
for _ in $(seq 200); do [ "$(playing)" = "$want" ] && break; sleep 0.2; done
[ "$(playing)" = "$want" ] || fail "$(playing) of $want bots are playing"
ok "$want of $N bots play, the others' passwords are refused"
BOTS=$N FAILING=$FAILING SIM_LOG=$T/sim/requests.jsonl \
  timeout 150 /usr/bin/python3 -u "$ROOT/tests/e2e/browser_farm_driver.py" $W "$BUILD/browser" || fail "browser steps"
kill -0 "$SERVER_PID" || fail "the server ended during the test (its timed stop comes after 60 s at this scale)"
echo "browser farm: all passed"
