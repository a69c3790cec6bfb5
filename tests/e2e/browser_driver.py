"""Drives headless Chromium over the DevTools protocol through the operator's pages:
login, adding a game account, the bot list and the bot's page with its figures.

Usage: browser_driver.py BASE_URL SHOT_DIR
Settings from the environment: ZELVARK_OPERATOR_LOGIN, ZELVARK_OPERATOR_PASSWORD,
ZELVARK_OPERATOR_CONTROL_WORD, BOT_LOGIN, BOT_PASSWORD, BOT_GOLD (the gold the bot's page
must come to show), BOT_BREAK (a shell command that makes the game refuse the bot's login;
the list must then show the bot's failed login with its reason), CHROMIUM (the browser
command, default chromium).
"""
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import websocket

STEP_S = 5  # the time limit of one step
CSP_WATCH = ("window.__csp = []; document.addEventListener('securitypolicyviolation', "
             "e => window.__csp.push(e.violatedDirective + ' ' + (e.blockedURI || 'inline')));")


class Failure(Exception):
    pass


class Browser:
    """One Chromium process with one page, attached through a flat DevTools session."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="zv-chromium.")
        args = [os.environ.get("CHROMIUM", "chromium"), "--headless", "--disable-gpu",
                "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--window-size=1280,1000",
                # Containers often have a small /dev/shm.
                "--disable-dev-shm-usage",
                "--remote-debugging-port=0", "--user-data-dir=" + self.profile, "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.log = open(os.path.join(self.profile, "chromium.log"), "w+")
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        self.ws = None
        self.next_id = 0
        self.session = None

    def connect(self):
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        lines = wait(lambda: os.path.exists(port_file) and open(port_file).read().split(),
                     "Chromium's DevTools port", 10, lambda: self.chromium_log())
        self.ws = websocket.create_connection(
            "ws://127.0.0.1:%s%s" % (lines[0], lines[1]), timeout=STEP_S, suppress_origin=True)
        target = self.call("Target.createTarget", url="about:blank", browser=True)["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True,
                                 browser=True)["sessionId"]
        self.call("Page.enable")
        # Every page records what its Content-Security-Policy blocked.
        self.call("Page.addScriptToEvaluateOnNewDocument", source=CSP_WATCH)

    def chromium_log(self):
        self.log.seek(0)
        return self.log.read()[-2000:]

    def call(self, method, browser=False, **params):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params}
        if not browser:
            msg["sessionId"] = self.session
        self.ws.send(json.dumps(msg))
        while True:  # events and other answers are skipped
            reply = json.loads(self.ws.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure("%s: %s" % (method, reply["error"]))
                return reply["result"]

    def js(self, expr):
        r = self.call("Runtime.evaluate", expression=expr, returnByValue=True)
        if "exceptionDetails" in r:
            raise Failure("script %r: %s" % (expr, r["exceptionDetails"].get("text")))
        return r["result"].get("value")

    def page(self):
        return "url %s\n--- page text:\n%s" % (
            self.js("location.href"), self.js("document.body ? document.body.innerText : ''"))

    def until(self, expr, what, secs=STEP_S):
        """Waits until the page's script expression is truthy; returns its value. A script
        error counts as not yet: the page may be between two documents."""
        last = [""]

        def probe():
            try:
                return self.js(expr)
            except Failure as e:
                last[0] = "\n--- last script error: %s" % e
                return None
        return wait(probe, what, secs, lambda: self.page() + last[0])

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        size = self.call("Page.getLayoutMetrics")["cssContentSize"]  # the whole page
        clip = {"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1}
        data = self.call("Page.captureScreenshot", format="png", clip=clip,
                         captureBeyondViewport=True)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        """Asks Chromium to quit (it then reaps its own helpers); kills what is left after 3 s."""
        if self.ws:
            try:
                self.call("Browser.close", browser=True)
            except (Failure, websocket.WebSocketException, OSError):
                pass
            self.ws.close()
        try:
            self.proc.wait(3)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


def wait(probe, what, secs, describe):
    end = time.monotonic() + secs
    while True:
        v = probe()
        if v:
            return v
        if time.monotonic() > end:
            raise Failure("timed out after %s s waiting for %s\n%s" % (secs, what, describe()))
        time.sleep(0.1)


def at(path):
    return "document.readyState === 'complete' && location.pathname === %s" % json.dumps(path)


def no_csp_violations(b, where):
    """The page's scripts, styles and images all passed its Content-Security-Policy."""
    blocked = b.js("window.__csp || []")
    if blocked:
        raise Failure("the Content-Security-Policy blocked on %s: %s" % (where, blocked))


def fill_and_submit(b, fields):
    """Types the values into the named inputs of the page's form and presses its button."""
    for name, value in fields.items():
        b.js("document.querySelector('input[name=%s]').value = %s" % (name, json.dumps(value)))
    b.js("document.querySelector('form button[type=submit]').click()")


def run(b, base, shots):
    env = os.environ
    bot, gold = env["BOT_LOGIN"], env["BOT_GOLD"]
    b.call("Page.navigate", url=base + "/")
    b.until(at("/gui/login"), "the login page")
    no_csp_violations(b, "the login page")
    fill_and_submit(b, {"login": env["ZELVARK_OPERATOR_LOGIN"],
                        "password": env["ZELVARK_OPERATOR_PASSWORD"],
                        "control_word": env["ZELVARK_OPERATOR_CONTROL_WORD"]})
    b.until(at("/gui/list_bot"), "the bot list after the login")
    print("ok - logged in")

    b.js("document.querySelector('.topnav a[href=\"/gui/add_bot\"]').click()")
    b.until(at("/gui/add_bot"), "the add-bot page")
    fill_and_submit(b, {"login_bot": bot, "password_bot": env["BOT_PASSWORD"]})
    b.until(at("/gui/list_bot"), "the bot list after adding the bot")
    row = "document.querySelector('tr[data-bot-name=%s]')" % json.dumps(bot)
    b.until("!!" + row, "the bot %s in the list" % bot)
    # The list's script fills in what the bot does from the server.
    b.until("%s.querySelector('[data-field=isWork]').textContent === 'играет'" % row,
            "the bot shown as playing in the list")
    no_csp_violations(b, "the bot list")
    print("ok - the bot %s is in the list and running" % bot)

    b.js("%s.querySelector('a').click()" % row)
    number = b.until("/^\\/gui\\/bot\\/(\\d+)\\/state$/.test(location.pathname) && "
                     "document.readyState === 'complete' && "
                     "document.querySelector('#bot-state').dataset.botNumber",
                     "the bot's page")
    # The figures come from the page's periodic refresh; digits only, as they are grouped.
    gold_shown = "document.querySelector('[data-stat=\"золото\"]').textContent.replace(/\\D/g, '')"
    b.until("%s === %s" % (gold_shown, json.dumps(gold)), "gold %s on the bot's page" % gold, 15)
    # The badges are filled in only by the refresh of the figures from the server.
    b.until("document.querySelector('#bot-run').textContent === 'играет'",
            "the figures refreshed from the server", 10)
    notices = b.js("document.querySelector('#refresh-error').hidden ? '' : "
                   "document.querySelector('#refresh-error').innerText")
    if notices:
        raise Failure("the bot's page shows errors:\n" + notices)
    no_csp_violations(b, "the bot's page")
    b.screenshot(os.path.join(shots, "bot_page.png"))
    print("ok - bot %s's page shows gold %s; screenshot %s/bot_page.png" % (number, gold, shots))
    print("ok - no page broke its Content-Security-Policy")

    if env.get("BOT_BREAK"):
        subprocess.run(env["BOT_BREAK"], shell=True, check=True)
        b.call("Page.navigate", url=base + "/gui/list_bot")
        b.until(at("/gui/list_bot") + " && !!" + row, "the bot list again")
        badge = "%s.querySelector('[data-field=health]')" % row
        b.until("%s.textContent === 'вход не удался' && %s.classList.contains('badge-bad')" % (badge, badge),
                "the bot's failed login in the list", 20)
        reason = b.js("%s.querySelector('[data-field=healthReason]').textContent" % row)
        if "не приняла логин или пароль" not in reason:
            raise Failure("the list gives no reason for the failed login: %r" % reason)
        b.screenshot(os.path.join(shots, "list_failed_bot.png"))
        print("ok - the list shows the failed login of %s: %s" % (bot, reason))

    b.js("document.querySelector('.topnav form.logout button').click()")
    b.until(at("/gui/login"), "the login page after the log-out")
    b.call("Page.navigate", url=base + "/gui/list_bot")
    b.until(at("/gui/login"), "the login page for the bot list after the log-out")
    print("ok - the header's log-out ends the session")


def main(steps=None, failure_shot="failure.png"):
    """Runs steps(browser, BASE_URL, SHOT_DIR) (this driver's run by default) in a fresh
    Chromium; a failure leaves a screenshot failure_shot in SHOT_DIR."""
    base, shots = sys.argv[1], sys.argv[2]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("driver stopped"))
    b = None
    try:
        b = Browser()
        b.connect()
        (steps or run)(b, base, shots)
    except (Failure, websocket.WebSocketException, OSError) as e:
        if b and b.session:
            try:
                b.screenshot(os.path.join(shots, failure_shot))
            except Exception:
                pass
        sys.exit("FAIL: %s" % e)
    finally:
        if b:
            b.close()


if __name__ == "__main__":
    main()
