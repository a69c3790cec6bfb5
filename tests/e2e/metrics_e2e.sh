#!/usr/bin/env bash
# The machine's own tools: /metrics parses as the Prometheus text format and its figures follow
# the game site; /healthz answers 200 while the server works.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
export ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim "$(bot_accounts 3)"
d=$(workdir w)
seed_bots "$d" 3
log=$T/sim/requests.jsonl
start_web_server "$d" a
P=http://127.0.0.1:29081
for _ in $(seq 100); do curl -s $P/metrics | holds 'zelvark_bots{health="playing"} 3' && break; sleep 0.1; done
sleep 1
game=$(grep -vcF '"control":true' "$log")
curl -s $P/metrics > "$T/metrics.txt"
/usr/bin/python3 - "$T/metrics.txt" "$game" <<'PY' || fail "metrics"
import sys
from prometheus_client.parser import text_string_to_metric_families
fams = {f.name: f for f in text_string_to_metric_families(open(sys.argv[1]).read())}
game = int(sys.argv[2])
def value(name, **labels):
    for s in fams[name].samples:
        if s.name.endswith(("_total", "_count")) or s.name == name:
            if all(s.labels.get(k) == v for k, v in labels.items()):
                return s.value
    raise KeyError(name)
for n in ["zelvark_game_requests", "zelvark_game_bytes", "zelvark_game_errors", "zelvark_login_failures",
          "zelvark_game_request_seconds", "zelvark_bots", "zelvark_loop_lag_seconds",
          "zelvark_resident_memory_bytes", "zelvark_start_count"]:
    assert n in fams, f"no {n}: {sorted(fams)}"
assert value("zelvark_bots", health="playing") == 3
req = value("zelvark_game_requests")
# The pages the fetcher got; the login walk's requests (four a bot) go around it, and a few may still be on the way.
assert 0 < req <= game and game - req <= 4 * 3 + 6, f"requests {req}, game-sim saw {game}"
assert value("zelvark_game_request_seconds") == req
assert value("zelvark_start_count") == 1
assert 0 < value("zelvark_resident_memory_bytes") < 2**31
print(f"ok - /metrics parses: {len(fams)} families, {req:.0f} game requests (game-sim saw {game}), 3 bots playing")
PY
[ "$(curl -s -o /dev/null -w '%{http_code}' $P/healthz)" = 200 ] || fail "healthz: $(curl -s $P/healthz)"
ok "/healthz answers 200: $(curl -s $P/healthz)"
echo "metrics: all passed"
