"""Hostile and unlucky clients of the operator's web server, for the reliability tests.

Usage: reliability_clients.py COMMAND ARGS...
  idle PID WEB_PORT PROFILE_PORT N      N idle connections (from four addresses, each within its
                                        share): answer time, loop lag, memory
  descriptors PID WEB_PORT PROFILE_PORT the descriptor limit hit once: both listeners after it
  bodies PID WEB_PORT PROFILE_PORT      a 98 MB body (sized and chunked), deeply nested JSON
  logins WEB_PORT N LOGIN PASSWORD WORD N wrong logins in a row, then the right one
  guessers WEB_PORT ADDRS EACH LOGIN PASSWORD WORD
                                        EACH wrong logins from each of ADDRS addresses, side by
                                        side, while the operator logs in from another address
  hog WEB_PORT N                        N idle connections from one address; the operator on
                                        another address is answered within a second
  adds WEB_PORT COOKIE ACK_FILE LOGIN... adds bots side by side; each acknowledged login
                                        goes to ACK_FILE as its answer arrives
Each prints its figures as one JSON line and exits non-zero with a reason when a bound fails.
"""
import http.client
import json
import os
import resource
import socket
import statistics
import sys
import threading
import time
import urllib.parse

HOST = "127.0.0.1"


def fail(msg):
    sys.exit("FAIL: " + msg)


def rss_kb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return -1


def get(port, path, timeout=5, headers=None):
    """One GET on a new connection: (status, body, seconds)."""
    start = time.monotonic()
    c = http.client.HTTPConnection(HOST, port, timeout=timeout)
    try:
        c.request("GET", path, headers=headers or {})
        r = c.getresponse()
        body = r.read()
        return r.status, body, time.monotonic() - start
    finally:
        c.close()


def lag_ms(profile_port):
    _, body, _ = get(profile_port, "/debug/stats")
    return json.loads(body)["loop_lag_ms"]


class Sampler(threading.Thread):
    """Samples the loop lag and the answer time of a plain route while something else runs."""

    def __init__(self, web_port, profile_port):
        super().__init__(daemon=True)
        self.web, self.profile = web_port, profile_port
        self.lags, self.answers, self.errors = [], [], []
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            try:
                self.lags.append(lag_ms(self.profile))
                self.answers.append(get(self.web, "/api/uptime")[2] * 1000)
            except OSError as e:
                self.errors.append(str(e))
            time.sleep(0.01)

    def figures(self):
        self.stop.set()
        self.join()
        return {"lag_ms_max": round(max(self.lags), 2), "answer_ms_max": round(max(self.answers), 2),
                "samples": len(self.lags), "sample_errors": len(self.errors)}


def idle(pid, web, profile, n):
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    before = rss_kb(pid)
    socks = []
    for i in range(n):
        # One address holds at most a share of the listener's connections.
        socks.append(socket.create_connection((HOST, web), source_address=("127.0.0.%d" % (2 + i % 4), 0)))
    # Let the server take them all before measuring.
    time.sleep(1.0)
    open_files = json.loads(get(profile, "/debug/stats")[1])["open_files"]
    answers = [get(web, "/api/uptime")[2] * 1000 for _ in range(20)]
    lags = [lag_ms(profile) for _ in range(20)]
    with_idle = rss_kb(pid)
    for s in socks:
        s.close()
    time.sleep(0.5)
    after = rss_kb(pid)
    f = {"connections": n, "server_open_files": open_files, "rss_before_kb": before,
         "rss_with_idle_kb": with_idle, "rss_after_close_kb": after,
         "answer_ms_max": round(max(answers), 2), "answer_ms_median": round(statistics.median(answers), 2),
         "lag_ms_max": round(max(lags), 2)}
    print(json.dumps(f))
    if open_files < n:
        fail("the server holds %d descriptors, fewer than the %d idle connections" % (open_files, n))
    if max(answers) >= 100:
        fail("an answer took %.1f ms with %d idle connections" % (max(answers), n))
    if with_idle - before >= 64 * 1024:
        fail("resident memory grew by %d KB" % (with_idle - before))


def answered(sock, secs):
    sock.settimeout(secs)
    try:
        return len(sock.recv(64)) > 0
    except socket.timeout:
        return False


def descriptors(pid, web, profile):
    limit = resource.prlimit(pid, resource.RLIMIT_NOFILE)
    # Below every descriptor the server holds: any new one fails with EMFILE.
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (3, limit[1]))
    clients = []
    try:
        for port in (web, profile):
            s = socket.socket()
            s.connect((HOST, port))
            s.sendall(b"GET /api/uptime HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
                      if port == web else
                      b"GET /debug/stats HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            clients.append(s)
        exhausted = [answered(s, 1.0) for s in clients]
    finally:
        resource.prlimit(pid, resource.RLIMIT_NOFILE, limit)
    start = time.monotonic()
    recovered = [answered(s, 3.0) for s in clients]
    f = {"answered_while_exhausted": exhausted, "answered_after": recovered,
         "recovered_ms": round((time.monotonic() - start) * 1000, 1)}
    print(json.dumps(f))
    if any(exhausted):
        fail("a listener answered with no descriptor left: the test did not exhaust them")
    if not all(recovered):
        fail("a listener did not accept again after the descriptor limit was hit")
    for port, path in ((web, "/api/uptime"), (profile, "/debug/stats")):
        if get(port, path)[0] != 200:
            fail("port %d does not answer afterwards" % port)


def send_until_closed(sock, chunks, limit):
    """Sends chunks until the peer closes or limit bytes went: (bytes sent, seconds)."""
    sent, start = 0, time.monotonic()
    try:
        for chunk in chunks:
            sock.sendall(chunk)
            sent += len(chunk)
            if sent >= limit:
                break
    except (BrokenPipeError, ConnectionResetError):
        pass
    return sent, time.monotonic() - start


def big_body(web, chunked):
    size = 98 * 1000 * 1000
    s = socket.socket()
    s.connect((HOST, web))
    s.settimeout(10)
    head = "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
    head += "Transfer-Encoding: chunked\r\n\r\n" if chunked else "Content-Length: %d\r\n\r\n" % size
    block = b"login=" + b"a" * (65536 - 6)

    def chunks():
        yield head.encode()
        for _ in range(size // len(block)):
            yield (b"%x\r\n" % len(block)) + block + b"\r\n" if chunked else block
    sent, secs = send_until_closed(s, chunks(), size)
    s.close()
    return sent, secs


def nested_json(web):
    body = b"[" * (1000 * 1000 - 100)
    start = time.monotonic()
    c = http.client.HTTPConnection(HOST, web, timeout=10)
    c.request("POST", "/api/login", body=body, headers={"Content-Type": "application/json"})
    r = c.getresponse()
    text = r.read().decode()
    c.close()
    return r.status, text, time.monotonic() - start


def bodies(pid, web, profile):
    before = rss_kb(pid)
    sampler = Sampler(web, profile)
    sampler.start()
    time.sleep(0.1)
    sized, sized_s = big_body(web, False)
    chunked, chunked_s = big_body(web, True)
    status, text, nested_s = nested_json(web)
    time.sleep(0.1)
    f = sampler.figures()
    after = rss_kb(pid)
    f.update({"sized_sent_bytes": sized, "sized_closed_ms": round(sized_s * 1000, 1),
              "chunked_sent_bytes": chunked, "chunked_closed_ms": round(chunked_s * 1000, 1),
              "nested_status": status, "nested_ms": round(nested_s * 1000, 1),
              "rss_before_kb": before, "rss_after_kb": after})
    print(json.dumps(f, ensure_ascii=False))
    if sized >= 8 * 1024 * 1024 or chunked >= 8 * 1024 * 1024:
        fail("the server read on into a body over its limit")
    if status != 200 or "ошибка в разборе формы" not in text:
        fail("the nested body was answered %d %r" % (status, text[:200]))
    if f["lag_ms_max"] >= 50:
        fail("the loop lagged %.1f ms" % f["lag_ms_max"])
    if after - before >= 64 * 1024:
        fail("resident memory grew by %d KB" % (after - before))


def login(web, fields, source="127.0.0.1", conn=None):
    """One login attempt: (status, body, Set-Cookie, Retry-After); conn is kept open when given."""
    c = conn or http.client.HTTPConnection(HOST, web, timeout=120, source_address=(source, 0))
    c.request("POST", "/api/login", body=urllib.parse.urlencode(fields),
              headers={"Content-Type": "application/x-www-form-urlencoded"})
    r = c.getresponse()
    body = r.read().decode()
    cookie = r.getheader("Set-Cookie") or ""
    retry = r.getheader("Retry-After") or ""
    if conn is None:
        c.close()
    return r.status, body, cookie, retry


def paced(status, body, retry):
    """Whether an answer is the pacing one: 429, Retry-After, "слишком много попыток"."""
    return status == 429 and retry.isdigit() and "слишком много попыток" in body and "ошибка логина/пароля" not in body


def logins(web, n, name, password, word):
    """A guesser in a hurry: n wrong attempts at once, then the right password until it is in."""
    start = time.monotonic()
    answers, checked = set(), 0
    for i in range(n):
        status, body, cookie, retry = login(web, {"login": name, "password": "wrong-%d" % i, "control_word": word})
        if cookie:
            fail("wrong login %d answered %d with a cookie" % (i, status))
        if status == 200:
            checked += 1
            answers.add(body)
        elif not paced(status, body, retry):
            fail("wrong login %d answered %d %r" % (i, status, body[:200]))
    wrong_s = time.monotonic() - start
    start, waits = time.monotonic(), 0
    while True:
        status, body, cookie, retry = login(web, {"login": name, "password": password, "control_word": word})
        if status == 303 and cookie.startswith("login="):
            break
        if not paced(status, body, retry) or waits > 10:
            fail("the right login afterwards answered %d %r" % (status, body[:200]))
        waits += 1
        time.sleep(int(retry))
    print(json.dumps({"wrong": n, "checked": checked, "paced": n - checked, "wrong_real_s": round(wrong_s, 3),
                      "distinct_answers": len(answers), "right_after_waits": waits,
                      "right_real_s": round(time.monotonic() - start, 3)}))
    if len(answers) != 1:
        fail("the checked wrong logins were answered in %d different ways" % len(answers))
    if checked > 20:
        fail("%d of %d wrong logins in a row were checked" % (checked, n))


def guessers(web, addrs, each, name, password, word):
    """Guesses from many addresses side by side, the operator logging in meanwhile from another."""
    sources = ["127.1.%d.%d" % (i // 250, i % 250 + 1) for i in range(addrs)]
    counts = {"checked": 0, "paced": 0}
    lock = threading.Lock()
    done = threading.Event()
    errors = []

    def guess(mine):
        for src in mine:
            c = http.client.HTTPConnection(HOST, web, timeout=30, source_address=(src, 0))
            for k in range(each):
                try:
                    status, body, cookie, retry = login(web, {"login": name, "password": "guess-%d" % k,
                                                              "control_word": word}, conn=c)
                except (OSError, http.client.HTTPException) as e:
                    errors.append("%s: %r" % (src, e))
                    return
                with lock:
                    if status == 200 and not cookie:
                        counts["checked"] += 1
                    elif paced(status, body, retry):
                        counts["paced"] += 1
                    else:
                        errors.append("%s answered %d %r" % (src, status, body[:100]))
                        return
            c.close()

    operator = []

    def operate():
        while not done.is_set():
            start = time.monotonic()
            status, body, cookie, _ = login(web, {"login": name, "password": password, "control_word": word},
                                            source="127.0.0.9")
            operator.append((status, round(time.monotonic() - start, 3), "ошибка логина/пароля" in body,
                             cookie.startswith("login=")))
            time.sleep(0.3)

    workers = [threading.Thread(target=guess, args=(sources[i::64],)) for i in range(64)]
    start = time.monotonic()
    for t in workers:
        t.start()
    time.sleep(0.5)  # the guessing under way first
    op = threading.Thread(target=operate)
    op.start()
    for t in workers:
        t.join()
    done.set()
    op.join()
    secs = time.monotonic() - start
    times = [o[1] for o in operator]
    print(json.dumps({"guesses": counts["checked"] + counts["paced"], "addresses": addrs, **counts,
                      "guessing_s": round(secs, 1), "operator_logins": len(operator),
                      "operator_s_max": max(times) if times else None,
                      "operator_s_median": statistics.median(times) if times else None}))
    if errors:
        fail("guessers: " + "; ".join(errors[:3]))
    if counts["checked"] + counts["paced"] != addrs * each:
        fail("%d answers for %d guesses" % (counts["checked"] + counts["paced"], addrs * each))
    if len(operator) < 3:
        fail("the operator tried only %d times during the guessing" % len(operator))
    for status, t, wrong, cookie in operator:
        if wrong or status != 303 or not cookie:
            fail("the operator's right password answered %d (wrong: %s)" % (status, wrong))
        if t >= 3:
            fail("the operator's login took %.2f s" % t)


def hog(web, n):
    """n idle connections from one address; the operator on another is answered at once."""
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    socks = [socket.create_connection((HOST, web), source_address=("127.0.0.20", 0)) for _ in range(n)]
    time.sleep(0.5)
    held = 0
    for s in socks:
        s.setblocking(False)
        try:
            held += s.recv(1) != b""
        except BlockingIOError:
            held += 1  # open and silent: the server holds it
        except OSError:
            pass
    answers = []
    for _ in range(10):
        c = http.client.HTTPConnection(HOST, web, timeout=5, source_address=("127.0.0.21", 0))
        start = time.monotonic()
        c.request("GET", "/gui/login")
        r = c.getresponse()
        r.read()
        answers.append((r.status, time.monotonic() - start))
        c.close()
    for s in socks:
        s.close()
    times = [t for _, t in answers]
    print(json.dumps({"hog_connections": n, "held_by_server": held, "operator_answers": len(answers),
                      "operator_s_max": round(max(times), 3)}))
    if any(st != 200 for st, _ in answers):
        fail("the operator was answered %r" % [st for st, _ in answers])
    if max(times) >= 1:
        fail("the operator waited %.2f s" % max(times))
    if held >= n:
        fail("the server holds all %d connections of one address" % n)


def adds(web, cookie, ack_file, names):
    lock = threading.Lock()
    out = open(ack_file, "a")

    def add(name):
        body = urllib.parse.urlencode({"login": name, "pass": "pw" + name[3:], "is_auto": "false"})
        try:
            c = http.client.HTTPConnection(HOST, web, timeout=60)
            c.request("POST", "/list_bot/add", body=body,
                      headers={"Content-Type": "application/x-www-form-urlencoded", "Cookie": cookie})
            r = c.getresponse()
            text = r.read()
            c.close()
        except OSError:
            return  # the server was killed: not acknowledged
        if r.status == 200 and text == b"":
            with lock:
                out.write(name + "\n")
                out.flush()

    threads = [threading.Thread(target=add, args=(n,)) for n in names]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "idle":
        idle(int(args[0]), int(args[1]), int(args[2]), int(args[3]))
    elif cmd == "descriptors":
        descriptors(int(args[0]), int(args[1]), int(args[2]))
    elif cmd == "bodies":
        bodies(int(args[0]), int(args[1]), int(args[2]))
    elif cmd == "logins":
        logins(int(args[0]), int(args[1]), args[2], args[3], args[4])
    elif cmd == "guessers":
        guessers(int(args[0]), int(args[1]), int(args[2]), args[3], args[4], args[5])
    elif cmd == "hog":
        hog(int(args[0]), int(args[1]))
    elif cmd == "adds":
        adds(int(args[0]), args[1], args[2], args[3:])
    else:
        fail("unknown command " + cmd)


if __name__ == "__main__":
    main()
