"""Drives headless Chromium through the operator's console at two widths: the farm at a glance
on the bot list, the filter "only with problems", sorting by gold, searching by name, adding
bots as a list, the events page and the charts page.

Usage: browser_console_driver.py BASE_URL SHOT_DIR
Settings from the environment: ZELVARK_OPERATOR_LOGIN, ZELVARK_OPERATOR_PASSWORD,
ZELVARK_OPERATOR_CONTROL_WORD, BOTS (how many bots the server holds), FAILING (the login of
the one bot whose login fails), FEED_ROUTES ("real" once the server keeps events and chart
points; then the events page must show the failing bot's login failure and a chart must draw
points; otherwise the two pages are only checked to render), SERVER_PAUSE and SERVER_RESUME
(shell commands that stop and continue the server process).
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_driver  # noqa: E402
from browser_driver import Failure, at, fill_and_submit, no_csp_violations  # noqa: E402

WIDTHS = (1280, 390)


def rows_js(expr):
    """A script over the list's rows in their order: r is each row element."""
    return "Array.from(document.querySelectorAll('#bot-list tbody tr[data-bot-row]')).map(r => %s)" % expr


def digits(cell):
    return "Number((r.querySelector('[data-field=%s]').textContent.match(/^[\\d\\s\\u00a0]+/) || ['0'])[0]" \
           ".replace(/\\D/g, ''))" % cell


def set_width(b, width):
    b.call("Emulation.setDeviceMetricsOverride", width=width, height=900 if width > 600 else 844,
           deviceScaleFactor=1, mobile=width <= 600)


def login(b, base, env):
    b.call("Page.navigate", url=base + "/gui/login")
    b.until(at("/gui/login"), "the login page")
    fill_and_submit(b, {"login": env["ZELVARK_OPERATOR_LOGIN"],
                        "password": env["ZELVARK_OPERATOR_PASSWORD"],
                        "control_word": env["ZELVARK_OPERATOR_CONTROL_WORD"]})
    b.until(at("/gui/list_bot"), "the bot list after the login")


def tile(name):
    return "Number(document.querySelector('[data-sum=%s] [data-sum-value]').textContent.replace(/\\D/g, '') || -1)" % name


def check_list(b, base, shots, width, bots, failing):
    b.call("Page.navigate", url=base + "/gui/list_bot")
    b.until(at("/gui/list_bot") + " && window.ZelVark && ZelVark.list && ZelVark.list.size === %d" % bots,
            "the list of %d bots" % bots, 10)
    # The summary counts: every bot plays but the failing one, whose login failed.
    b.until("%s === %d && %s === 1" % (tile("playing"), bots - 1, tile("login_failed")),
            "%d playing and 1 failed login in the summary" % (bots - 1), 30)
    counts = b.js("(() => { const c = {}; %s.forEach(h => c[h] = (c[h] || 0) + 1); return c; })()"
                  % rows_js("r.dataset.health"))
    if counts.get("playing") != bots - 1 or counts.get("login_failed") != 1:
        raise Failure("the rows' health does not match the summary: %s" % counts)
    summary = b.js("Object.fromEntries(Array.from(document.querySelectorAll('[data-sum]')).map("
                   "t => [t.dataset.sum, t.querySelector('[data-sum-value]').textContent]))")
    if summary.get("site") != "отвечает":
        raise Failure("the game site is not shown as answering: %s" % summary)
    gold_total = b.js("%s.reduce((a, b) => a + b, 0)" % rows_js(digits("gold")))
    print("ok - %d px: the summary counts %s; the rows agree; gold in all %s (rows %d)"
          % (width, summary, summary.get("gold"), gold_total))
    b.screenshot(os.path.join(shots, "console_list_%d.png" % width))

    # Only with problems: the failing bot alone.
    b.js("document.querySelector('#only-problems').click()")
    names = b.until("(() => { const n = %s; return n.length === 1 ? n : null; })()" % rows_js("r.dataset.botName"),
                    "one row with the filter", 5)
    if names != [failing]:
        raise Failure("the filter shows %s, not %s alone" % (names, failing))
    reason = b.js("document.querySelector('#bot-list tbody tr[data-bot-row] [data-field=healthReason]').textContent")
    if "не приняла логин или пароль" not in reason:
        raise Failure("the failing bot's reason is %r" % reason)
    b.screenshot(os.path.join(shots, "console_problems_%d.png" % width))
    b.js("document.querySelector('#only-problems').click()")
    b.until("%s.length === %d" % (rows_js("1"), bots), "every row again without the filter")
    print("ok - %d px: the filter shows %s alone (%s)" % (width, failing, reason))

    # Sorting by gold, up and then down: one look at the rows in one script.
    b.js("document.querySelector('th[data-sort=gold] button').click()")
    up = b.js(rows_js(digits("gold")))
    b.js("document.querySelector('th[data-sort=gold] button').click()")
    down = b.js(rows_js(digits("gold")))
    sort_state = b.js("document.querySelector('th[data-sort=gold]').getAttribute('aria-sort')")
    if up != sorted(up) or down != sorted(down, reverse=True) or len(set(up)) < bots // 2 or sort_state != "descending":
        raise Failure("sorting by gold: up %s, down %s, aria-sort %s" % (up, down, sort_state))
    print("ok - %d px: sorting by gold orders the rows (%s … %s)" % (width, up[:3], up[-3:]))
    b.js("document.querySelector('th[data-sort=number] button').click()")

    # Search by name.
    b.js("{ const s = document.querySelector('#bot-search'); s.value = 'bot1'; s.dispatchEvent(new Event('input')); }")
    found = b.js(rows_js("r.dataset.botName"))
    want = sorted(["bot1"] + ["bot%d" % i for i in range(10, 20) if i <= bots])
    if sorted(found) != want:
        raise Failure("searching 'bot1' shows %s" % found)
    b.js("{ const s = document.querySelector('#bot-search'); s.value = ''; s.dispatchEvent(new Event('input')); }")
    print("ok - %d px: searching by name finds %d bots" % (width, len(found)))

    if width <= 600:
        # Name, health, gold and fuel stay in view; the other columns are folded away.
        view = b.js("(() => { const r = document.querySelector('#bot-list tbody tr[data-bot-row]');"
                    " const w = document.documentElement.clientWidth;"
                    " const seen = f => { const c = r.querySelector('[data-field=' + f + ']').closest('td');"
                    "   const b = c.getBoundingClientRect(); return getComputedStyle(c).display !== 'none' &&"
                    "   b.width > 0 && b.left >= 0 && b.right <= w + 0.5; };"
                    " return {w, name: seen('name'), health: seen('health'), gold: seen('gold'), fuel: seen('fuel'),"
                    "  silver: seen('silver'), page: seen('lastGoodPageAgo'),"
                    "  scroll: document.querySelector('.table-wrap').scrollWidth <= document.querySelector('.table-wrap').clientWidth}; })()")
        if not (view["name"] and view["health"] and view["gold"] and view["fuel"]) or view["silver"] or view["page"]:
            raise Failure("at %d px the list shows %s" % (width, view))
        print("ok - %d px: name, health, gold and fuel in view, the other columns folded: %s" % (width, view))
    no_csp_violations(b, "the bot list at %d px" % width)


def check_bulk(b, base, shots, width):
    b.call("Page.navigate", url=base + "/gui/add_bot")
    b.until(at("/gui/add_bot"), "the add-bot page")
    b.js("document.querySelector('a[href=\"/gui/add_bots\"]').click()")
    b.until(at("/gui/add_bots"), "the bulk add page")
    b.js("document.querySelector('textarea[name=lines]').value = 'bot1;pw1\\nno-semicolon\\n\\nbot2;'")
    b.js("document.querySelector('form button[type=submit]').click()")
    b.until("/^\\/gui\\/add_bots\\/\\d+$/.test(location.pathname) && document.readyState === 'complete' && "
            "document.querySelector('#bulk-job').dataset.done === 'true'", "the bulk add's results", 10)
    results = b.js("Array.from(document.querySelectorAll('#bulk-lines tr')).map(r => "
                   "[r.children[1].textContent, r.dataset.result, r.querySelector('[data-field=result]').textContent])")
    want = [["bot1", "exists", "уже есть"], ["", "error", "нет «;» между логином и паролем"],
            ["bot2", "error", "пустой пароль бота"]]
    if results != want:
        raise Failure("the bulk add answered %s" % results)
    no_csp_violations(b, "the bulk add page")
    b.screenshot(os.path.join(shots, "console_bulk_%d.png" % width))
    print("ok - %d px: adding a list answers each line: %s" % (width, results))


# Answers of the events and chart routes as their contract gives them, put in place of the
# server's by a script that runs before the page's own: the pages are checked against that
# shape while the server keeps no events or points yet.
CONTRACT_FEEDS = r"""
(() => {
  const now = Math.floor(Date.now() / 1000);
  const kinds = [{kind: 'login', text: 'вошёл в игру'}, {kind: 'login_failed', text: 'вход не удался'}];
  const events = [
    {t_ms: now * 1000, time: '2026-12-20 12:00:02', bot: 7, name: 'bot7', kind: 'login_failed',
     kindText: 'вход не удался', text: 'игра не приняла логин или пароль'},
    {t_ms: now * 1000 - 1000, time: '2026-12-20 12:00:01', bot: 1, name: 'bot1', kind: 'login',
     kindText: 'вошёл в игру', text: 'вошёл'}];
  const t = Array.from({length: 60}, (_, i) => now - (59 - i) * 60);
  const chart = {t, gold: t.map((_, i) => 1000 + i * i), silver: t.map((_, i) => 50000 + 10 * i),
    playing: t.map(() => 49), failing: t.map(() => 1), stopped: t.map(() => 0),
    requests: t.map((_, i) => 300 + i % 7), errors: t.map((_, i) => i % 5 ? 0 : 2), restarts: [now - 1800]};
  const real = window.fetch.bind(window);
  window.__feeds = [];
  window.fetch = (url, opts) => {
    const u = new URL(url, location.href);
    const answer = (body) => Promise.resolve(new Response(JSON.stringify(body),
      {status: 200, headers: {'Content-Type': 'application/json'}}));
    if (u.pathname === '/api/events') {
      window.__feeds.push(u.search);
      const bot = Number(u.searchParams.get('bot') || 0), kind = u.searchParams.get('kind') || '';
      return answer({events: events.filter(e => (!bot || e.bot === bot) && (!kind || e.kind === kind)), kinds});
    }
    if (u.pathname === '/api/chart') { window.__feeds.push(u.search); return answer(chart); }
    return real(url, opts);
  };
})();
"""


def check_feed_pages_against_contract(b, base, shots, width):
    script = b.call("Page.addScriptToEvaluateOnNewDocument", source=CONTRACT_FEEDS)["identifier"]
    try:
        b.call("Page.navigate", url=base + "/gui/events?kind=login_failed")
        b.until(at("/gui/events") + " && document.querySelector('#events-page').dataset.loaded === 'true'",
                "the events page on the contract's answer", 10)
        shown = b.js("Array.from(document.querySelectorAll('#events-list tr[data-kind]')).map(r => r.innerText)")
        kind = b.js("document.querySelector('#events-kind').value")
        if len(shown) != 1 or "bot7" not in shown[0] or "вход не удался" not in shown[0] or kind != "login_failed":
            raise Failure("the events page on the contract's answer: %s, kind %r" % (shown, kind))
        b.js("{ const s = document.querySelector('#events-kind'); s.value = ''; s.dispatchEvent(new Event('change')); }")
        b.until("document.querySelectorAll('#events-list tr[data-kind]').length === 2 && location.search === ''",
                "every kind again", 5)
        b.js("{ const s = document.querySelector('#events-bot'); s.value = '1'; s.dispatchEvent(new Event('change')); }")
        b.until("document.querySelectorAll('#events-list tr[data-kind]').length === 1 && location.search === '?bot=1'",
                "bot 1's events", 5)
        asked = b.js("window.__feeds")
        no_csp_violations(b, "the events page")
        b.screenshot(os.path.join(shots, "console_events_contract_%d.png" % width))
        b.call("Page.navigate", url=base + "/gui/charts")
        b.until(at("/gui/charts") + " && document.querySelector('#charts-page').dataset.loaded === 'true'",
                "the charts page on the contract's answer", 10)
        drawn = b.js("[ZelVark.charts.points, ZelVark.charts.charts, document.querySelectorAll('#charts-page canvas').length,"
                     " document.querySelector('#chart-empty').hidden]")
        if drawn[0] != 60 or drawn[1] != 3 or drawn[2] < 3 or not drawn[3]:
            raise Failure("the charts on the contract's answer: points, charts, canvases, empty hidden = %s" % drawn)
        no_csp_violations(b, "the charts page")
        b.screenshot(os.path.join(shots, "console_charts_contract_%d.png" % width))
    finally:
        b.call("Page.removeScriptToEvaluateOnNewDocument", identifier=script)
    print("ok - %d px: on the contract's answers the events filter by kind and bot (asked %s) and three charts "
          "draw %d points" % (width, asked, drawn[0]))


def check_events(b, base, shots, width, failing, real):
    b.call("Page.navigate", url=base + "/gui/events")
    b.until(at("/gui/events") + " && document.querySelector('#events-page').dataset.loaded === 'true'",
            "the events page", 10)
    if real:
        number = failing.replace("bot", "")
        b.js("{ const s = document.querySelector('#events-bot'); s.value = %s; s.dispatchEvent(new Event('change')); }"
             % json.dumps(number))
        ev = b.until("(() => { const r = Array.from(document.querySelectorAll('#events-list tr[data-kind]'))"
                     ".find(r => r.dataset.kind === 'login_failed' && r.dataset.bot === %s);"
                     " return r ? r.innerText : null; })()" % json.dumps(number),
                     "the login failure of %s among the events" % failing, 20)
        print("ok - %d px: the events page shows %s's login failure: %s" % (width, failing, ev.replace("\t", " | ")))
    else:
        text = b.js("document.querySelector('#events-list').innerText")
        kinds = b.js("document.querySelectorAll('#events-kind option').length")
        if "Событий нет" not in text or kinds < 1:
            raise Failure("the events page without events shows %r" % text)
        print("ok - %d px: the events page renders (the server keeps no events yet)" % width)
    no_csp_violations(b, "the events page")
    b.screenshot(os.path.join(shots, "console_events_%d.png" % width))


def check_charts(b, base, shots, width, real):
    b.call("Page.navigate", url=base + "/gui/charts")
    b.until(at("/gui/charts") + " && document.querySelector('#charts-page').dataset.loaded === 'true'",
            "the charts page", 10)
    if real:
        points = b.until("ZelVark.charts.points > 0 && ZelVark.charts.charts === 3 && "
                         "document.querySelectorAll('#charts-page canvas').length >= 3 && ZelVark.charts.points",
                         "charts with points", 130)
        print("ok - %d px: the charts draw %d points" % (width, points))
    else:
        if b.js("document.querySelector('#chart-empty').hidden") or typeof_uplot(b) != "function":
            raise Failure("the charts page without points: %s" % b.page())
        print("ok - %d px: the charts page renders (the server keeps no points yet)" % width)
    no_csp_violations(b, "the charts page")
    b.screenshot(os.path.join(shots, "console_charts_%d.png" % width))


def typeof_uplot(b):
    return b.js("typeof window.uPlot")


def check_bot_page(b, base, shots, width):
    """The bot's page: modes in words, and the buildings that do not exist yet hidden."""
    b.call("Page.navigate", url=base + "/gui/bot/1/state")
    b.until(at("/gui/bot/1/state") + " && document.querySelector('#bot-run').textContent === 'играет'",
            "bot 1's page refreshed", 10)
    raw = b.js("Array.from(document.querySelectorAll('[data-stat$=\"_режим\"], [data-field$=\"_режим\"]'))"
               ".map(e => e.textContent).filter(t => /режим_/.test(t))")
    if raw:
        raise Failure("modes shown as the game's names: %s" % raw)
    blocks = b.js("Array.from(document.querySelectorAll('#area-buildings .block')).map(bl => {"
                  " const lv = Array.from(bl.querySelectorAll('[data-stat$=\"_уровень\"], [data-text$=\"/level\"]'))"
                  "   .some(e => /^[1-9]\d*$/.test(e.textContent.replace(/\s/g, '')));"
                  " return [bl.id, bl.hidden, lv]; })")
    wrong = [blk for blk in blocks if blk[2] and blk[1]]
    if wrong or not any(blk[1] for blk in blocks if not blk[2]) and any(not blk[2] for blk in blocks):
        raise Failure("buildings shown or hidden wrongly: %s" % blocks)
    no_csp_violations(b, "the bot's page")
    b.screenshot(os.path.join(shots, "console_bot_%d.png" % width))
    print("ok - %d px: the bot's page shows modes in words; buildings [id, hidden, built]: %s" % (width, blocks))


def check_server_down(b, base, shots):
    """With the server paused, the list says the server does not answer, apart from the game
    site, and keeps the figures it had; once it answers again the notice goes."""
    b.call("Page.navigate", url=base + "/gui/list_bot")
    b.until(at("/gui/list_bot") + " && window.ZelVark && ZelVark.list && ZelVark.list.size > 0", "the bot list")
    playing = b.js(tile("playing"))
    subprocess.run(os.environ["SERVER_PAUSE"], shell=True, check=True)
    try:
        b.js("ZelVark.list.now()")
        notice = b.until("(() => { const n = document.querySelector('#server-state');"
                         " return n.hidden ? null : n.textContent; })()", "the notice that the server does not answer", 12)
        site = b.js("document.querySelector('[data-sum=site] [data-sum-value]').textContent")
        kept = b.js(tile("playing"))
        b.screenshot(os.path.join(shots, "console_server_down.png"))
    finally:
        subprocess.run(os.environ["SERVER_RESUME"], shell=True, check=True)
    if "Сервер ZelVark не отвечает" not in notice or "сервер не отвечает" not in site or kept != playing:
        raise Failure("server paused: notice %r, site %r, playing %s (was %s)" % (notice, site, kept, playing))
    b.js("ZelVark.list.now()")
    b.until("document.querySelector('#server-state').hidden && "
            "document.querySelector('[data-sum=site] [data-sum-value]').textContent === 'отвечает'",
            "the notice gone once the server answers", 10)
    print("ok - with the server paused the list says so (%s), the game site reads %r, the counts stay" % (notice, site))


def run(b, base, shots):
    env = os.environ
    bots, failing = int(env["BOTS"]), env["FAILING"]
    real = env.get("FEED_ROUTES") == "real"
    login(b, base, env)
    print("ok - logged in")
    for width in WIDTHS:
        set_width(b, width)
        check_list(b, base, shots, width, bots, failing)
        check_bulk(b, base, shots, width)
        check_events(b, base, shots, width, failing, real)
        check_charts(b, base, shots, width, real)
        if not real:
            check_feed_pages_against_contract(b, base, shots, width)
        check_bot_page(b, base, shots, width)
    check_server_down(b, base, shots)
    print("ok - no page broke its Content-Security-Policy")


if __name__ == "__main__":
    browser_driver.main(run, "console_failure.png")
