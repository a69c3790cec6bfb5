#!/usr/bin/env bash
# In headless Chromium the operator logs in, adds the demo account, finds it in the list and
# its figures on its page; the bot's page is saved as build/browser/bot_page.png.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
start_demo
gold=$(sim "/_sim/state?login=demo" | sed -n 's/.*"gold":\([0-9]*\).*/\1/p')
[ -n "$gold" ] || fail "no gold for demo on game-sim"
BOT_LOGIN=demo BOT_PASSWORD=demo-password BOT_GOLD=$gold \
  /usr/bin/python3 -u "$ROOT/tests/e2e/browser_driver.py" $W "$BUILD/browser" || fail "browser steps"
echo "browser: all passed"
