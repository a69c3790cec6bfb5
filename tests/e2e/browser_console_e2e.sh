#!/usr/bin/env bash
# The operator's console in headless Chromium at 1280 and 390 px wide, with 50 stored bots on
# game-sim, each with its own gold, and one whose password the game no longer takes: the
# summary counts, the filter "only with problems", sorting by gold, searching by name, adding a
# list of accounts, the events page, the charts page, the bot's page, and the list while the
# server itself does not answer. Screenshots under build/browser/.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
# "real": the events page must show the failing bot's login failure, and a chart must draw
# points; "stub" only checks that the two pages render.
FEED_ROUTES=${FEED_ROUTES:-real}
N=50
FAILING=bot7
export ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim "$(bot_accounts $N)"
for i in $(seq $N); do
  sim /_sim/state -d "{\"login\":\"bot$i\",\"gold\":$(( (i * 37 % N) * 100 + i ))}" > /dev/null || fail "gold for bot$i"
done
d=$(workdir w)
seed_bots "$d" $N
start_web_server "$d" srv 60
sim /_sim/state -d "{\"login\":\"$FAILING\",\"password\":\"x\"}" > /dev/null || fail "no new password for $FAILING"
BOTS=$N FAILING=$FAILING FEED_ROUTES=$FEED_ROUTES SERVER_PAUSE="kill -STOP $SERVER_PID" SERVER_RESUME="kill -CONT $SERVER_PID" \
  timeout 240 /usr/bin/python3 -u "$ROOT/tests/e2e/browser_console_driver.py" $W "$BUILD/browser" || fail "browser steps"
echo "browser console: all passed"
