#!/usr/bin/env bash
# In headless Chromium the operator logs in, adds the demo account, finds it in the list and
# its figures on its page; once the game refuses the account, the list shows its failed login
# and why. Screenshots: build/browser/bot_page.png and build/browser/list_failed_bot.png.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
start_demo
gold=$(sim "/_sim/state?login=demo" | sed -n 's/.*"gold":\([0-9]*\).*/\1/p')
[ -n "$gold" ] || fail "no gold for demo on game-sim"
BOT_BREAK="curl -sS --cacert $SIM_CA https://127.0.0.1:$SIM_PORT/_sim/state -d '{\"login\":\"demo\",\"password\":\"changed\"}' >/dev/null" \
BOT_LOGIN=demo BOT_PASSWORD=demo-password BOT_GOLD=$gold \
  /usr/bin/python3 -u "$ROOT/tests/e2e/browser_driver.py" $W "$BUILD/browser" || fail "browser steps"
echo "browser: all passed"
