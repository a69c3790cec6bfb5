#!/usr/bin/env python3
"""Whether game-sim saw any account played from two places at once.

Reads game-sim's request log and ties every request to its account (the login form names it,
and the session cookie carries it from there). Each bot keeps one connection at a time (a new
one only after the old went idle), so two connections of one account in use over overlapping
spans of time, or two sessions of one account in use so, mean two players. Prints the worst
overlaps and exits 1 when there are any; with --accounts N also fails unless N accounts played.
With --quiet-since MS LOGIN,LOGIN... it prints instead the logins that made no game request
since the time MS (game-sim's milliseconds), and with --quiet-between A B the game requests
made between the times A and B.
"""
import json
import re
import sys

SESSION = re.compile(r"JSESSIONID=([0-9A-Fa-f]+)")
TOLERANCE_MS = 0  # the spans of one connection or session must not overlap at all


def rows_of(log):
    rows = []
    for line in open(log, encoding="utf-8", errors="replace"):
        try:
            r = json.loads(line)
        except ValueError:
            continue  # the line game-sim is writing now
        if not r.get("control"):
            rows.append(r)
    return rows


def logins(rows):
    login_of = {}  # session -> account
    for r in rows:
        m = SESSION.search(r["headers"].get("cookie", ""))
        if r["method"] == "POST" and m and r["form"].get("login"):
            login_of[m.group(1)] = r["form"]["login"]
    return login_of


def account(r, login_of):
    if r["method"] == "POST" and r["form"].get("login"):
        return r["form"]["login"]
    m = SESSION.search(r["headers"].get("cookie", ""))
    return login_of.get(m.group(1)) if m else None


def main():
    log = sys.argv[1]
    if "--quiet-since" in sys.argv:
        i = sys.argv.index("--quiet-since")
        since, wanted = int(sys.argv[i + 1]), set(sys.argv[i + 2].split(","))
        rows = rows_of(log)
        login_of = logins(rows)
        played = {account(r, login_of) for r in rows if r["t"] >= since}
        print(",".join(sorted(wanted - played)))
        return 0
    if "--quiet-between" in sys.argv:
        i = sys.argv.index("--quiet-between")
        a, b = int(sys.argv[i + 1]), int(sys.argv[i + 2])
        late = [r for r in rows_of(log) if a <= r["t"] <= b]
        for r in late[:5]:
            print(r["t"], r["method"], r["path"])
        print(len(late))
        return 0
    want = int(sys.argv[sys.argv.index("--accounts") + 1]) if "--accounts" in sys.argv else None
    rows = rows_of(log)
    login_of = logins(rows)
    spans = {}  # (account, "conn"|"session", id) -> [first, last]
    for r in rows:
        m = SESSION.search(r["headers"].get("cookie", ""))
        if not m or m.group(1) not in login_of:
            continue
        acc = login_of[m.group(1)]
        for kind, ident in (("conn", r["conn"]), ("session", m.group(1))):
            s = spans.setdefault((acc, kind, ident), [r["t"], r["t"]])
            s[0] = min(s[0], r["t"])
            s[1] = max(s[1], r["t"])
    by_acc = {}
    for (acc, kind, ident), (a, b) in spans.items():
        by_acc.setdefault((acc, kind), []).append((a, b, ident))
    overlaps = []
    for (acc, kind), ss in by_acc.items():
        ss.sort()
        end, who = ss[0][1], ss[0][2]
        for a, b, ident in ss[1:]:
            if a < end - TOLERANCE_MS:
                overlaps.append((end - a, acc, kind, who, ident))
            if b > end:
                end, who = b, ident
    accounts = {acc for acc, _ in by_acc}
    if overlaps:
        overlaps.sort(reverse=True)
        for ms, acc, kind, x, y in overlaps[:10]:
            print(f"{acc}: {kind}s {x} and {y} in use together for {ms} ms")
        print(f"{len(overlaps)} overlaps over {len(accounts)} accounts")
        return 1
    if want is not None and len(accounts) < want:
        print(f"only {len(accounts)} of {want} accounts played")
        return 1
    print(f"{len(accounts)} accounts, {len(rows)} requests: no account played from two places at once")
    return 0


if __name__ == "__main__":
    sys.exit(main())
