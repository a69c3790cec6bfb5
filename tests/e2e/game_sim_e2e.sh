#!/usr/bin/env bash
# game-sim as a process: TLS with its own CA, the login walk with a cookie jar, the mine's
# build / upgrade / production / collect walk as the bots follow the links, faults, the
# request log and a clean exit on SIGTERM. Game time is moved with /_sim/advance.
# Usage: game_sim_e2e.sh BUILD_DIR
set -euo pipefail

BUILD=${1:-build}
BIN=$BUILD/bin/game-sim
[[ -x $BIN ]] || { echo "no $BIN"; exit 1; }

DIR=$(mktemp -d)
PID=
cleanup() {
  [[ -n $PID ]] && kill "$PID" 2>/dev/null || true
  rm -rf "$DIR"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

echo '[{"login":"tanker","password":"secret"}]' >"$DIR/accounts.json"
"$BIN" --dir "$DIR" --accounts "$DIR/accounts.json" >"$DIR/stdout" 2>"$DIR/stderr" &
PID=$!
for _ in $(seq 100); do
  [[ -s $DIR/ports.json ]] && break
  sleep 0.1
done
[[ -s $DIR/ports.json ]] || fail "no ports.json: $(cat "$DIR/stderr")"
HTTPS=$(sed -E 's/.*"https":([0-9]+).*/\1/' "$DIR/ports.json")
HTTP=$(sed -E 's/.*"http":([0-9]+).*/\1/' "$DIR/ports.json")
grep -qx "game-sim ready https=$HTTPS http=$HTTP" "$DIR/stdout" || fail "ready line"

O=https://127.0.0.1:$HTTPS
JAR=$DIR/jar
get() { curl -sS --cacert "$DIR/ca.pem" -c "$JAR" -b "$JAR" "$@"; }
ctl() { curl -sS --cacert "$DIR/ca.pem" -H 'Content-Type: application/json' -X POST -d "$2" "$O$1"; }
# The first line holding a fixed text, and the line N below it.
first() { grep -n -F -m1 -- "$1" "$2" | cut -d: -f1; }
below() { local n; n=$(first "$1" "$3"); [[ -n $n ]] && sed -n "$((n + $2))p" "$3"; }
has() { grep -q -F -- "$1" "$2"; }
# Trimmed: the line must begin with LEAD and end with TRAIL.
trim() {
  local line=$1 lead=$2 trail=$3
  [[ $line == "$lead"* && $line == *"$trail" ]] || return 1
  line=${line#"$lead"}
  printf '%s' "${line%"$trail"}"
}
P=$DIR/page

# Login walk.
get -o "$P" "$O/"
line=$(grep -F -m1 'w:id="showSigninLink"' "$P") || fail "no sign-in line"
href=${line#*href=\"}; href=${href%%\"><span><span>*}
get -o "$P" "$O/$href"
line=$(grep -F -m1 '<form w:id="loginForm" id=' "$P") || fail "no form line"
action=${line#* action=\"}; action=${action%%\"><div style=*}
get -L -o "$P" --data-urlencode 'id1_hf_0=' --data-urlencode 'login=tanker' \
  --data-urlencode 'password=secret' "$O/$action"
has '<title>Ангар</title>' "$P" || fail "no hangar after login"
grep -qx -F '<img title="Золото" alt="Золото" src="/images/icons/gold.png?2"/> 1250' "$P" || fail "gold line"
grep -F '"method":"POST"' "$DIR/requests.jsonl" | grep -q -F '"form_order":["id1_hf_0","login","password"]' ||
  fail "form order not logged"

# Build the mine (plain HTTP for "/buildings", as some reads do).
curl -sS -b "$JAR" -o "$P" "http://127.0.0.1:$HTTP/buildings"
line=$(grep -F -m1 'href="building-upgrade/Mine"><span><span>Построить</span></span>' "$P") || fail "no build line"
href=$(trim "$line" '<td style="width:50%;padding-left:1px;"><a class="simple-but border mb5" href="' \
  '"><span><span>Построить</span></span></a></td>') || fail "build line shape"
get -o "$P" "$O/$href"
line=$(grep -F -m1 'ILinkListener-upgradeLink-link' "$P") || fail "no buy link"
get -o "$P" "$O/building-upgrade/$(trim "$line" '<a class="simple-but border mb5" href="' '">')"
ctl /_sim/state '{"login":"tanker"}' | grep -q -F '"mine":{"level":1,' || fail "mine not built"

# Upgrade: buy, then confirm (".." dropped, the rest is a site path).
get -o "$P" "$O/building-upgrade/Mine"
line=$(grep -F -m1 'ILinkListener-upgradeLink-link' "$P") || fail "no upgrade link"
get -o "$P" "$O/building-upgrade/$(trim "$line" '<a class="simple-but border mb5" href="' '">')"
line=$(grep -F -m1 'ILinkListener-confirmLink' "$P") || fail "no confirm link"
rest=$(trim "$line" '<a class="simple-but border w50 mXa mb10" w:id="confirmLink" href="..' \
  '"><span><span>да, подтверждаю</span></span></a>') || fail "confirm line shape"
[[ $rest == /* ]] || fail "confirm rest $rest"
get -o "$P" "$O$rest"
has '<title>Вы сделали слишком большую паузу</title>' "$P" && fail "confirm lapsed"
ctl /_sim/state '{"login":"tanker"}' | grep -q -F '"mine":{"level":2,' || fail "mine not upgraded"

# Production: ore block of the mine page, start, let game time pass, collect.
get -o "$P" "$O/production/Mine"
[[ $(below '<span class="green2">Руда</span><br/>' 3 "$P") =~ ^[0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] || fail "time line"
line=$(below '<span class="green2">Руда</span><br/>' 10 "$P")
start=$(trim "$line" '<a class="simple-but border" href="' '"><span><span>Начать производство</span></span></a>') ||
  fail "start line: $line"
get -o "$P" "$O/production/$start"
has '><span><span>Начать производство</span></span></a>' "$P" && fail "start refused"
get -o "$P" "$O/buildings"
[[ $(below 'src="/images/icons/ore.png?2" alt="ore"' 3 "$P") == '<td><div class="value-block lh1"><span><span>'* ]] ||
  fail "product time line"
ctl /_sim/advance '{"seconds":3600}' >/dev/null
get -o "$P" "$O/buildings"
line=$(grep -F -m1 '.ILinkListener-buildings-0-building-rootBlock-actionPanel-takeProductionLink' "$P") || fail "no collect"
get -o "$P" "$O/$(trim "$line" '<a class="simple-but border" href="' '"><span><span>Забрать</span></span></a>')"
has '<span class="green2">Руда</span><br/>' "$P" || fail "collect answer is not the mine page"
get -o "$P" "$O/buildings"
grep -qx -F '<span class="nwr"><img class="rico vm" src="/images/icons/ore.png?2" alt="Руда" title="Руда"/> 200 &nbsp;&nbsp;</span>' "$P" ||
  fail "ore stock"

# Faults: a slow answer does not hold up another request; a dropped one gets no answer.
ctl /_sim/fault '{"path":"/angar","kind":"slow","delay_ms":1000,"count":1}' >/dev/null
get -o /dev/null "$O/angar" &
SLOW=$!
sleep 0.2
t0=$(date +%s%N)
get -o /dev/null "$O/buildings"
(( ($(date +%s%N) - t0) / 1000000 < 700 )) || fail "slow answer blocked another"
wait "$SLOW"
ctl /_sim/fault '{"path":"/angar","kind":"drop","count":1}' >/dev/null
if get -o /dev/null "$O/angar" 2>/dev/null; then fail "drop answered"; fi
code=$(get -o /dev/null -w '%{http_code}' "$O/angar")
[[ $code == 200 ]] || fail "after drop: $code"

# Every answered request is in the log as soon as its answer is out, in whole lines.
n=$(wc -l <"$DIR/requests.jsonl")
get -o /dev/null "$O/angar"
sleep 0.2
(( $(wc -l <"$DIR/requests.jsonl") == n + 1 )) || fail "log line of the last answer missing"
python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1])]' "$DIR/requests.jsonl" ||
  fail "log holds a broken line"

kill -TERM "$PID"
rc=0
wait "$PID" || rc=$?
PID=
[[ $rc == 0 ]] || fail "exit status $rc"

# A distant site: every game answer waits the round trip, the control requests do not.
mkdir "$DIR/far"
"$BIN" --dir "$DIR/far" --accounts "$DIR/accounts.json" --rtt-ms 400 >"$DIR/far/stdout" 2>&1 &
PID=$!
for _ in $(seq 100); do [[ -s $DIR/far/ports.json ]] && break; sleep 0.1; done
O=https://127.0.0.1:$(sed -E 's/.*"https":([0-9]+).*/\1/' "$DIR/far/ports.json")
ms() { local t0; t0=$(date +%s%N); "$@" >/dev/null; echo $(( ($(date +%s%N) - t0) / 1000000 )); }
t=$(ms curl -sS --cacert "$DIR/far/ca.pem" "$O/")
(( t >= 400 )) || fail "main page answered after $t ms, not the round trip"
t=$(ms curl -sS --cacert "$DIR/far/ca.pem" "$O/_sim/faults")
(( t < 400 )) || fail "control request delayed: $t ms"
kill -TERM "$PID"
wait "$PID" || fail "exit status with --rtt-ms"
PID=
echo "game-sim e2e: ok"
