#!/usr/bin/env python3
"""Which way each account's requests reached game-sim, from its request log.

proxy_ways.py LOG EXPECT [FROM_LINE]
EXPECT is a JSON object: login -> the client address all its requests must come from (a proxy's
own outgoing address, or 127.0.0.1 for a direct bot). A connection is the account's when a
login form of it or a request with one of its sessions went on it. Checks that no connection
carries two accounts, that each account's connections come from its address, and that every
connection from a proxy's address is that proxy's account's. Only the lines after FROM_LINE
count as checked (the sessions are known from the whole log). Prints, as JSON, the connections
per address and the requests per login.
"""
import json
import re
import sys

log, expect = sys.argv[1], json.loads(sys.argv[2])
first = int(sys.argv[3]) if len(sys.argv) > 3 else 0
every, rows = [], []
for n, line in enumerate(open(log), 1):
    try:
        r = json.loads(line)
    except ValueError:
        continue  # the line game-sim is writing now
    if not r.get("control"):
        every.append(r)
        if n > first:
            rows.append(r)

session_of = {}
def session(r):
    m = re.search(r"JSESSIONID=([0-9A-F]+)", r["headers"].get("cookie", ""))
    return m.group(1) if m else None
for r in every:
    if r["method"] == "POST" and r["form"].get("login"):
        if session(r):
            session_of[session(r)] = r["form"]["login"]
conn_logins, conn_peer, requests = {}, {}, {}
for r in rows:
    conn_peer[r["conn"]] = r["peer"]
    who = r["form"].get("login") if r["method"] == "POST" else None
    who = who or session_of.get(session(r))
    if who:
        conn_logins.setdefault(r["conn"], set()).add(who)
        requests[who] = requests.get(who, 0) + 1
bad = []
for c, logins in conn_logins.items():
    if len(logins) > 1:
        bad.append(f"connection {c} carries {sorted(logins)}")
    for who in logins:
        if who in expect and conn_peer[c] != expect[who]:
            bad.append(f"{who} on connection {c} from {conn_peer[c]}, not {expect[who]}")
proxies = {a: who for who, a in expect.items() if a != "127.0.0.1"}
for c, peer in conn_peer.items():
    if peer in proxies and conn_logins.get(c, {proxies[peer]}) != {proxies[peer]}:
        bad.append(f"connection {c} from {peer} carries {sorted(conn_logins[c])}")
if bad:
    print("\n".join(bad[:10]), file=sys.stderr)
    sys.exit(1)
conns = {}
for c, peer in conn_peer.items():
    conns[peer] = conns.get(peer, 0) + 1
print(json.dumps({"connections": conns, "requests": requests}, sort_keys=True))
