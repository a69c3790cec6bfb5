"""The bot list in headless Chromium: how long the first load takes until every row is in the
table, and how long a refresh takes until its changes are shown.

Usage: console_page_time.py BASE_URL BOTS (the operator's settings from the environment, as
tests/e2e/web_lib.sh exports them)
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from browser_driver import Browser, at, fill_and_submit  # noqa: E402


def main():
    base, bots = sys.argv[1], int(sys.argv[2])
    env = os.environ
    b = Browser()
    try:
        b.connect()
        b.call("Page.navigate", url=base + "/gui/login")
        b.until(at("/gui/login"), "the login page")
        fill_and_submit(b, {"login": env["ZELVARK_OPERATOR_LOGIN"], "password": env["ZELVARK_OPERATOR_PASSWORD"],
                            "control_word": env["ZELVARK_OPERATOR_CONTROL_WORD"]})
        b.until(at("/gui/list_bot"), "the bot list")
        for _ in range(3):
            start = time.monotonic()
            b.call("Page.navigate", url=base + "/gui/list_bot")
            b.until("document.querySelectorAll('#bot-list tbody tr[data-bot-row] [data-field=health]').length === %d"
                    % bots, "every row", 30)
            t = b.js("ZelVark.list.timing")
            print("first load: %d rows in the table %.0f ms after the navigation began (the list's request and "
                  "table: %.0f ms; %.0f ms as the driver saw it)" % (bots, t["at"], t["ms"], (time.monotonic() - start) * 1000))
        for _ in range(3):
            n = b.js("ZelVark.list.timing.count")
            b.until("ZelVark.list.timing.count > %d" % n, "the page's next refresh", 10)
            t = b.js("ZelVark.list.timing")
            print("refresh: %d rows changed, request and table %.0f ms" % (t["rows"], t["ms"]))
    finally:
        b.close()


if __name__ == "__main__":
    main()
