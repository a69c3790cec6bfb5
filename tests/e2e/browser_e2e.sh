#!/usr/bin/env bash
# In headless Chromium the operator logs in, adds the demo account, finds it in the list and
# its figures on its page; the bot's page is saved as build/browser/bot_page.png.
source "$(dirname "$0")/lib.sh"
export STAGE=local ZELVARK_TIME_SCALE=60
export ZELVARK_OPERATOR_LOGIN=opx ZELVARK_OPERATOR_PASSWORD=pw-e2e-123456 ZELVARK_OPERATOR_CONTROL_WORD=word ZELVARK_SESSION_SECRET=s3cr3t-for-tests
SIM_ARGS="--time-scale 60" start_sim '[{"login":"demo","password":"demo-password"}]'
d=$(workdir w)
# holds_port: the server started here listens on the web port 18061 (hex 468D).
holds_port() {
  local ino
  for ino in $(awk '$2 ~ /:468D$/ && $4 == "0A" {print $10}' /proc/net/tcp); do
    ls -l "/proc/$SERVER_PID/fd" 2>/dev/null | grep -qF "socket:[$ino]" && return 0
  done
  return 1
}
# Another checkout's test may hold the fixed port for a while; then this server cannot bind it
# and stops at once: start it again until it holds the port.
for _ in $(seq 60); do
  start_server "$d" a
  for _ in $(seq 100); do holds_port && break 2; kill -0 "$SERVER_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$SERVER_PID" 2>/dev/null && fail "server runs but does not listen on 18061"
  sleep 1
done
holds_port || fail "port 18061 stayed taken by another process"
W=http://127.0.0.1:18061
gold=$(sim "/_sim/state?login=demo" | sed -n 's/.*"gold":\([0-9]*\).*/\1/p')
[ -n "$gold" ] || fail "no gold for demo on game-sim"
BOT_LOGIN=demo BOT_PASSWORD=demo-password BOT_GOLD=$gold \
  /usr/bin/python3 -u "$ROOT/tests/e2e/browser_driver.py" $W "$BUILD/browser" || fail "browser steps"
echo "browser: all passed"
