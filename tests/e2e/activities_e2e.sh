#!/usr/bin/env bash
# The hangar activities of two stored bots against game-sim at time scale 60, over two lives of
# the server: the convoy scouted and fought with its rewards claimed, the missions' rewards
# claimed once, the masters countdown kept, fuel above 299 spent in "/battle" with a fault
# report when a page breaks, the glory on /bot/stat and the bot page; then, with convoys that
# never pause, a convoy pass bounded to 20 rounds at least a (scaled) second apart.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
export ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim "$(bot_accounts 2)"
LOG=$T/sim/requests.jsonl
for i in 1 2; do
  sim /_sim/state -d '{"login":"bot'$i'","fuel":300,"pvp":{"period_s":300},
    "missions":{"defense":true,"war":true,"wins6":true,"division_fuel":true}}' >/dev/null
done
state() { sim "/_sim/state?login=$1"; }
# wait_state LOGIN JQ-CONDITION SECONDS: waits until the account's state satisfies the condition.
wait_state() {
  for _ in $(seq $(( $3 * 10 ))); do
    [ "$(state "$1" | jq -r "$2")" = true ] && return 0
    sleep 0.1
  done
  return 1
}
# The bot's requests (login, then paths) from the log, one per line: "LOGIN T PATH".
bot_requests() {
  python3 - "$LOG" <<'PY'
import json, re, sys
bot = {}
for line in open(sys.argv[1]):
    try:
        r = json.loads(line)
    except ValueError:
        continue  # the line game-sim is writing now
    if r.get("control"):
        continue
    m = re.search(r"JSESSIONID=([0-9A-F]+)", r["headers"].get("cookie", ""))
    if not m:
        continue
    if r["method"] == "POST" and "login" in r["form"]:
        bot[m.group(1)] = r["form"]["login"]
    elif m.group(1) in bot:
        print(bot[m.group(1)], r["t"], r["path"])
PY
}
stat_of() { curl -s -b "$T/jar" -d "bot_number=$1" "$W/bot/stat" | jq -r ".[\"$2\"]"; }

d=$(workdir w)
seed_bots "$d" 2
start_web_server "$d" a
operator_login

# The convoy: the first pass chooses a convoy, scouts, masks and fights; the scouting reward.
wait_state bot1 '.convoy.fights >= 1 and .convoy.claims >= 1' 10 || fail "bot1 did not fight the convoy: $(state bot1 | jq -c .convoy)"
steps=$(bot_requests | awk '$1 == "bot1" { print $3 }' | grep -oE 'root-(kinds-0-link|findEnemy|startMasking|startFight)' | awk 'NR <= 4' | paste -sd' ' -)
[ "$steps" = "root-kinds-0-link root-findEnemy root-startMasking root-startFight" ] || fail "convoy steps: $steps"
# The claim counted in the state may be another convoy award, and the log line comes a moment
# after. Counted, not grep -q: a reader that stops early ends the writer with SIGPIPE, which
# pipefail takes for a failure.
scout_claims() { bot_requests | awk '$1 == "bot1"' | { grep -cF 'ILinkListener-missions-cc-0-c-awardLink' || true; }; }
for _ in $(seq 50); do
  [ "$(scout_claims)" -gt 0 ] && break
  sleep 0.1
done
[ "$(scout_claims)" -gt 0 ] || fail "no scouting award claimed"
ok "convoy: $steps; $(state bot1 | jq -c '.convoy | {fights, scoutings, claims, glory}')"

# The missions' rewards: the four fulfilled ones, once each.
wait_state bot1 '.missions.claims == 4' 10 || fail "missions claimed: $(state bot1 | jq -c .missions)"
claimed=$(state bot1 | jq -r '.missions | to_entries[] | select(.value.claimed? == true) | .key' | paste -sd' ' -)
[ "$claimed" = "defense war wins6 division_fuel" ] || fail "claimed missions: $claimed"
ok "missions: claimed $claimed"

# The fuel attack: fuel 300 spent in one fight of two shots.
wait_state bot1 '.battle.fights >= 1' 10 || fail "no quick fight: $(state bot1 | jq -c .battle)"
b=$(state bot1 | jq -c '{fuel, battle: .battle | {shots, fights, kills}}')
[ "$(jq .battle.shots <<< "$b")" -ge 2 ] && [ "$(jq .fuel <<< "$b")" -le 250 ] || fail "fuel fight: $b"
fight=$(bot_requests | awk '$1 == "bot1" && $3 ~ /^\/battle/ { print $3 }' | awk 'NR <= 4' | sed 's/?.*ILinkListener-/ /' | paste -sd' ' -)
[ "$fight" = "/battle /battle opponents-opponents-0-link /battle fight-finish /battle fight-destroy" ] || fail "fight: $fight"
ok "fuel attack: $fight; $b"

# A broken opponents list: the choice's report and then the second shot's, under ./errors.
sim /_sim/fault -d '{"path":"/battle","kind":"no_href","count":1}' >/dev/null
sim /_sim/state -d '{"login":"bot1","fuel":300}' >/dev/null
sim /_sim/state -d '{"login":"bot2","fuel":300}' >/dev/null
wait_for "$d/errors/attack_shoot3.html" "fnShoot3" 10 || fail "no report of the second shot"
[ -f "$d/errors/attack_shoot1.html" ] || fail "no report of the opponent choice"
[ "$(stat -c %a "$d/errors")" = 700 ] || fail "errors mode $(stat -c %a "$d/errors")"
for f in 1 3; do [ "$(stat -c %a "$d/errors/attack_shoot$f.html")" = 600 ] || fail "report $f mode"; done
head -2 "$d/errors/attack_shoot1.html" | paste -sd'|' - | grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\.[0-9]{3} fnShoot1\|	NetClient\.makeSelectBattle\(\)\.fnShoot1\(\)$' ||
  fail "report 1: $(head -2 "$d/errors/attack_shoot1.html")"
grep -qF 'opponents-opponents-0' "$d/errors/attack_shoot1.html" || fail "report 1 lacks the page line"
ok "fault reports: errors/ 700, attack_shoot1.html and attack_shoot3.html 600; $(head -1 "$d/errors/attack_shoot3.html")"

# Glory on the operator's side follows the game: after the fight on /bot/stat and the bot page.
g=$(state bot1 | jq .convoy.glory)
for _ in $(seq 50); do [ "$(stat_of 1 слава)" = "$g" ] && break; sleep 0.1; done
[ "$(stat_of 1 слава)" = "$g" ] || fail "glory on /bot/stat $(stat_of 1 слава), game $g"
curl -s -b "$T/jar" "$W/gui/bot/1/state" | holds "data-stat=\"слава\" data-format=\"int\">$g<" || fail "glory $g not on the bot page"
ok "glory $g on /bot/stat and the bot page"

# The rest of the life (the timed stop at 1200 scaled seconds), then what it asked for.
wait_exit $SERVER_PID 40 || fail "the server did not stop by itself"
[ "$ST" = 0 ] || fail "exit status $ST"
# The masters page: at start a few reads 10 s apart while the countdown's early signals are
# taken, then each read waits for the countdown set from the page read before (the page
# updates every 300 scaled s), never less than the task's 10 s: far from a 10 s poll.
mapfile -t pvp < <(bot_requests | awk '$1 == "bot1" && $3 == "/pvp" { print $2 }')
gaps=$(for ((i = 1; i < ${#pvp[@]}; i++)); do echo $(( (pvp[i] - pvp[i-1]) * 60 / 1000 )); done | paste -sd' ' -)
[ "${#pvp[@]}" -ge 5 ] && [ "${#pvp[@]}" -le 16 ] || fail "/pvp read ${#pvp[@]} times: gaps $gaps"
long=0
for s in $gaps; do
  [ "$s" -ge 9 ] && [ "$s" -le 320 ] || fail "masters gaps (scaled s): $gaps"
  [ "$s" -ge 100 ] && long=$((long + 1))
done
[ "$long" -ge 3 ] || fail "the masters battle did not wait for its countdown: gaps $gaps"
ok "masters battle: /pvp read ${#pvp[@]} times in the life, gaps in scaled seconds: $gaps"
# Requests per bot and scaled hour of these activities together, over the whole life.
bot_requests > "$T/life1.txt"
python3 - "$T/life1.txt" <<'PY'
import collections, sys
rows = [l.split(" ", 2) for l in open(sys.argv[1]).read().splitlines()]
kinds = collections.Counter()
for login, t, path in rows:
    base = path.split("?")[0]
    kinds[(login, base if base in ("/convoy", "/pvp", "/missions/", "/battle", "/angar") else "other")] += 1
for login in sorted({r[0] for r in rows}):
    ts = [int(r[1]) for r in rows if r[0] == login]
    hours = (max(ts) - min(ts)) * 60 / 1000 / 3600
    act = sum(kinds[(login, k)] for k in ("/convoy", "/pvp", "/missions/", "/battle"))
    parts = ", ".join(f"{k} {kinds[(login, k)]}" for k in ("/convoy", "/pvp", "/missions/", "/battle"))
    print(f"ok - {login}: {act} activity requests in {hours * 60:.1f} scaled minutes = "
          f"{act / hours:.0f} per scaled hour ({parts}; besides /angar {kinds[(login, '/angar')]}, other {kinds[(login, 'other')]})")
PY

# Second life: convoys that never pause. Each of the two passes stops after 20 rounds of its
# attack loop, at least a scaled second apart; the glory follows the game's.
sim /_sim/state -d '{"login":"bot1","convoy":{"cooldown_s":0,"phase":"choose","glory":4321}}' >/dev/null
from=$(wc -l < "$LOG")
start_web_server "$d" b
steps_of() { tail -n +"$from" "$LOG" | grep -F 'ILinkListener-root-' | grep -E 'root-(kinds-0-link|startMasking|startFight)' ; }
for _ in $(seq 100); do [ "$(steps_of | jq -r .headers.cookie | sort | uniq -c | awk '$1 >= 40' | wc -l)" -ge 1 ] && break; sleep 0.1; done
sleep 1  # a third pass would follow at once if there were no bound
python3 - "$LOG" "$from" <<'PY' || fail "convoy passes"
import collections, json, re, sys
lines = open(sys.argv[1]).read().splitlines()[int(sys.argv[2]) - 1:]
by = collections.defaultdict(list)
for l in lines:
    r = json.loads(l)
    if re.search(r"root-(kinds-0-link|startMasking|startFight)", r["path"]):
        by[re.search(r"JSESSIONID=([0-9A-F]+)", r["headers"]["cookie"]).group(1)].append(r["t"])
ts = max(by.values(), key=len)
gaps = [b - a for a, b in zip(ts, ts[1:])]
# A round of the attack loop fetches one of these links; the passes are 3 scaled seconds apart
# (50 ms real) on top of a round's pause, after the 20th round.
assert len(ts) == 40, f"{len(ts)} rounds in two passes"
assert gaps[19] >= 50, f"no pause between the passes after round 20: gaps {gaps}"
assert min(gaps) >= 16, f"rounds closer than a scaled second: {min(gaps)} ms real"
inner = [g for i, g in enumerate(gaps) if i != 19]
print(f"ok - convoy without pauses: 2 passes of 20 rounds, rounds {min(inner) * 60 / 1000:.1f} to "
      f"{max(inner) * 60 / 1000:.1f} scaled s apart, the passes {gaps[19] * 60 / 1000:.1f} scaled s apart")
PY
g=$(state bot1 | jq .convoy.glory)
[ "$g" -gt 4321 ] || fail "glory $g"
for _ in $(seq 50); do [ "$(stat_of 1 слава)" = "$g" ] && break; sleep 0.1; done
[ "$(stat_of 1 слава)" = "$g" ] || fail "glory on /bot/stat $(stat_of 1 слава), game $g"
ok "glory follows the game: $g on /bot/stat"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 5 || fail "no stop"
echo "activities: all passed"
