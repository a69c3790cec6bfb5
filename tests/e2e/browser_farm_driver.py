"""Drives headless Chromium through the console of a farm of 1,000 bots on game-sim: the list's
first load (its time, its DOM, one line a row), the health tiles as filters, "log in again
every failed bot" (it must reach exactly the failed ones), selecting the 1,000 and stopping them
in one action, a refresh with no figure changed, and screenshots of the list, a failing bot's
page, the events and the charts at 1280 and 390 px, none of which may show an internal chain
of messages or a duration of the API's Latin form outside "подробности".

Usage: browser_farm_driver.py BASE_URL SHOT_DIR
Settings from the environment: the operator's, BOTS (how many bots the server holds), FAILING
(the numbers of the bots whose password the game refuses, comma-separated), SIM_LOG (game-sim's
request log).
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_driver  # noqa: E402
from browser_driver import Failure, at, no_csp_violations  # noqa: E402
from browser_console_driver import login, set_width, tile  # noqa: E402

FIRST_LOAD_MS = 300
DOM_NODES = 3000
QUIET_BYTES = 2048
STOP_MS = 2000

# The texts of a page a person reads, without what "подробности" folds away: no Latin
# duration of the API's form (1h2m3s, 59s, 250ms) and no chain of messages ("Тип.Оп(): …, ош=").
PLAIN_WORDS = r"""(() => {
  const root = document.body.cloneNode(true);
  root.querySelectorAll('details, script, style, noscript, template').forEach(e => e.remove());
  const text = root.innerText || root.textContent;
  const bad = [];
  const duration = /(^|[^\w.:-])(\d+h\d+m\d+s|\d+h\d+m|\d+m\d+s|\d+(\.\d+)?s|\d+ms)(?![\w])/g;
  const chain = /\w+\.\w*\(\):|\b(err|ош)=|in make |leveldb:/g;
  let m;
  while ((m = duration.exec(text))) bad.push(m[2]);
  while ((m = chain.exec(text))) bad.push(m[0]);
  return bad.slice(0, 10);
})()"""


def rows_js(expr):
    return "Array.from(document.querySelectorAll('#bot-list tbody tr[data-bot-row]')).map(r => %s)" % expr


def plain_words(b, where):
    bad = b.js(PLAIN_WORDS)
    if bad:
        raise Failure("%s shows internal texts outside подробности: %s" % (where, bad))


def sim_logins(path, since_ms):
    """The logins of the accounts that posted the game's login form after since_ms."""
    got = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            try:
                r = json.loads(line)
            except ValueError:
                continue  # a line being written
            if r.get("t", 0) >= since_ms and r.get("method") == "POST" and "login" in (r.get("form") or {}):
                got.add(r["form"]["login"])
    return got


def first_load(b, base, width, bots, failing):
    # From a light page, so that no list still being drawn shares the browser with this one.
    b.call("Page.navigate", url=base + "/gui/add_bot")
    b.until(at("/gui/add_bot"), "the add-bot page")
    b.call("Page.navigate", url=base + "/gui/list_bot")
    b.until(at("/gui/list_bot") + " && window.ZelVark && ZelVark.list && ZelVark.list.size === %d" % bots,
            "the list of %d bots" % bots, 10)
    t = b.js("ZelVark.list.timing")
    phases = b.js("(() => { const n = performance.getEntriesByType('navigation')[0];"
                  " const r = performance.getEntriesByType('resource').filter(e => /\\/api\\/bots|app\\.js|app\\.css/.test(e.name))"
                  "   .map(e => e.name.replace(/^.*\\//, '') + ' ' + Math.round(e.startTime) + '-' + Math.round(e.responseEnd));"
                  " const m = performance.getEntriesByName('zv-start')[0];"
                  " return 'html ' + Math.round(n.responseEnd) + ', script ' + (m ? Math.round(m.startTime) : '?') + ', ready ' +"
                  " Math.round(n.domContentLoadedEventStart) + ', ' + r.join(', '); })()")
    print("   %d px: %s; the answer fetched in %.0f ms, parsed in %.0f ms, drawn in %.0f ms" % (
        width, phases, t["fetch"], t["parse"], t["ms"] - t["fetch"] - t["parse"]))
    nodes = b.js("document.getElementsByTagName('*').length")
    rows = b.js(rows_js("Math.round(r.getBoundingClientRect().height)"))
    line = b.js("Math.round(parseFloat(getComputedStyle(document.querySelector('#bot-list tbody td')).lineHeight))")
    print("ok - %d px: first load of %d bots drawn %.0f ms after the navigation began (its answer %.0f ms, %d bytes); "
          "%d elements; %d rows of %s px (a line is %s px)" % (width, bots, t["at"], t["ms"], t["bytes"], nodes,
                                                             len(rows), sorted(set(rows)), line))
    if t["at"] >= FIRST_LOAD_MS:
        raise Failure("the list's first load took %.0f ms, more than %d" % (t["at"], FIRST_LOAD_MS))
    if nodes >= DOM_NODES:
        raise Failure("the list has %d elements, %d or more" % (nodes, DOM_NODES))
    if len(rows) != 100 or max(rows) - min(rows) > 1 or max(rows) > 2 * line + 4:
        raise Failure("rows are not one line each: heights %s" % sorted(set(rows)))
    # The failing bots are on view as such, with their refused password.
    b.until("%s === %d" % (tile("login_failed"), len(failing)), "%d failed logins in the summary" % len(failing), 20)


def check_tiles(b, width, failing):
    b.js("document.querySelector('.tile-filter[data-sum=login_failed]').click()")
    shown = b.until("(() => { const n = %s; return n.length === %d ? n : null; })()" % (rows_js("Number(r.dataset.botNumber)"), len(failing)),
                    "the failed bots alone after their tile", 5)
    if sorted(shown) != sorted(failing):
        raise Failure("the tile shows %s, not the failed %s" % (shown, failing))
    pressed = b.js("document.querySelector('.tile-filter[data-sum=login_failed]').getAttribute('aria-pressed')")
    b.js("document.querySelector('.tile-filter[data-sum=login_failed]').click()")
    b.until("ZelVark.list.matched === ZelVark.list.size", "every bot again")
    print("ok - %d px: the tile 'вход не удался' shows the %d failed bots alone (pressed=%s)" % (width, len(shown), pressed))


def screenshots(b, base, shots, width, failing):
    b.screenshot(os.path.join(shots, "farm_list_%d.png" % width))
    plain_words(b, "the list at %d px" % width)
    no_csp_violations(b, "the list")
    b.call("Page.navigate", url=base + "/gui/bot/%d/state" % failing[0])
    b.until(at("/gui/bot/%d/state" % failing[0]) + " && document.querySelector('#bot-health').textContent === 'вход не удался'",
            "the failing bot's page", 10)
    b.until("document.querySelector('#health-last-error-text').textContent.includes('не приняла')",
            "the failing bot's error in plain words", 10)
    refused = b.js("!document.querySelector('#bot-refused').hidden")
    chain = b.js("document.querySelector('#health-last-error').textContent")
    if not refused or "():" not in chain:
        raise Failure("the failing bot's page: refused mark %s, chain under подробности %r" % (refused, chain))
    b.screenshot(os.path.join(shots, "farm_failing_bot_%d.png" % width))
    plain_words(b, "the failing bot's page at %d px" % width)
    no_csp_violations(b, "the bot's page")
    b.call("Page.navigate", url=base + "/gui/events?kind=login_failed")
    b.until(at("/gui/events") + " && document.querySelector('#events-page').dataset.loaded === 'true' && "
            "document.querySelectorAll('#events-list tr[data-kind=login_failed]').length > 0", "the failed logins among the events", 10)
    b.screenshot(os.path.join(shots, "farm_events_%d.png" % width))
    plain_words(b, "the events at %d px" % width)
    b.call("Page.navigate", url=base + "/gui/charts?hours=1")
    b.until(at("/gui/charts") + " && document.querySelector('#charts-page').dataset.loaded === 'true' && ZelVark.charts.charts === 3",
            "the charts", 20)
    b.screenshot(os.path.join(shots, "farm_charts_%d.png" % width))
    plain_words(b, "the charts at %d px" % width)
    no_csp_violations(b, "the charts")
    print("ok - %d px: screenshots of the list, bot %d's page (refused, its chain under подробности), the events and "
          "the charts; no internal text outside подробности" % (width, failing[0]))


def relogin_failed(b, base, failing, sim_log):
    b.call("Page.navigate", url=base + "/gui/list_bot")
    b.until(at("/gui/list_bot") + " && window.ZelVark && ZelVark.list && ZelVark.list.size > 0 && "
            "!document.querySelector('#relogin-failed').hidden", "the button to log every failed bot in again", 10)
    since = b.js("Date.now()") - 50
    b.js("window.__relogin = null; ZelVark.list.act('relogin', {health: 'login_failed'}, 'test').then(j => window.__relogin = j)")
    answer = b.until("window.__relogin", "the answer of 'log in again every failed bot'", 10)
    # The failed bots as they are now: one that is just trying again by itself is logging in,
    # not failed, and needs no new login.
    acted = sorted(r["number"] for r in answer["results"] if r["result"] == "done")
    if not acted or not set(acted) <= set(failing) or answer["failed"] or answer["skipped"]:
        raise Failure("'log in again every failed bot' acted on %s; the failing are %s: %s" % (acted, failing, answer))
    want = {"bot%d" % n for n in acted}
    others = {"bot%d" % n for n in set(range(1, 1001)) - set(failing)}
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        got = sim_logins(sim_log, since)
        if got >= want:
            break
        time.sleep(0.2)
    got = sim_logins(sim_log, since)
    if not got >= want or got & others:
        raise Failure("after the action the game saw logins of %s; the action reached %s" % (sorted(got), sorted(want)))
    print("ok - 'log in again every failed bot' reached exactly the %d failed bots (%s; the game saw their logins and "
          "none of a bot that plays)" % (len(acted), acted))


def stop_all(b, bots):
    b.js("document.querySelector('#select-all').click()")
    selected = b.js("ZelVark.list.selected")
    if selected != bots:
        raise Failure("selecting all selected %s of %d" % (selected, bots))
    start = b.js("performance.now()")
    b.js("document.querySelector('[data-bulk=stop]').click()")
    b.until("ZelVark.list.actionTiming.count > 0", "the stop's answer", 10)
    done = b.until("(() => { const n = document.querySelector('[data-sum=stopped] [data-sum-value]').textContent.replace(/\\D/g, '');"
                   " return Number(n) === %d ? performance.now() : null; })()" % bots, "every bot stopped in the summary", 10)
    t = b.js("ZelVark.list.actionTiming")
    took = done - start
    print("ok - selecting the %d and stopping them took one action: its answer %.0f ms (%d done), the whole farm shown "
          "stopped %.0f ms after the click" % (bots, t["ms"], t["done"], took))
    if t["done"] != bots or t["ms"] >= STOP_MS:
        raise Failure("the stop of %d bots: %s" % (bots, t))
    runs = b.js("Array.from(new Set(%s))" % rows_js("r.querySelector('[data-field=isWork]').textContent"))
    if runs != ["остановлен оператором"]:
        raise Failure("after the stop the rows read %s" % runs)


def quiet_refresh(b):
    """With every bot stopped no shown figure changes: a refresh carries next to nothing."""
    count = b.js("ZelVark.list.timing.count")
    b.js("ZelVark.list.now()")
    b.until("ZelVark.list.timing.count > %d" % count, "a refresh", 10)
    time.sleep(1.2)  # past the server's next reading of the rows
    count = b.js("ZelVark.list.timing.count")
    b.js("ZelVark.list.now()")
    t = b.until("ZelVark.list.timing.count > %d && ZelVark.list.timing" % count, "a refresh with nothing changed", 10)
    print("ok - a refresh with no figure changed sent %d bytes (%d rows)" % (t["bytes"], t["rows"]))
    if t["bytes"] >= QUIET_BYTES:
        raise Failure("a refresh with no figure changed sent %d bytes" % t["bytes"])


def run(b, base, shots):
    env = os.environ
    bots = int(env["BOTS"])
    failing = [int(x) for x in env["FAILING"].split(",")]
    login(b, base, env)
    for width in (1280, 390):
        set_width(b, width)
        first_load(b, base, width, bots, failing)
        check_tiles(b, width, failing)
        screenshots(b, base, shots, width, failing)
    set_width(b, 1280)
    relogin_failed(b, base, failing, env["SIM_LOG"])
    stop_all(b, bots)
    quiet_refresh(b)
    b.screenshot(os.path.join(shots, "farm_stopped_1280.png"))


if __name__ == "__main__":
    browser_driver.main(run, "farm_failure.png")
