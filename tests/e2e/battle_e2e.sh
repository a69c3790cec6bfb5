#!/usr/bin/env bash
# A bot through its battles against game-sim: registers (following the call-to-arms button after
# a refused press), waits out the countdown, fights (numbered shots, repairs, maneuvers), pauses
# and registers for the next battle; the alarm's tone program gets exactly its arguments, once
# for two fights within its quiet period; the battle's state shows on /bot/stat.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
export ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim "$(bot_accounts 1)"
LOG=$T/sim/requests.jsonl
d=$(workdir w)
# The tone program records how it was started: its name and arguments, one run a line.
cat > "$d/beep" <<'EOT'
#!/bin/sh
{ printf '%s' "$0"; for a in "$@"; do printf ' %s' "$a"; done; echo; } >> beep.log
EOT
chmod +x "$d/beep"
seed_bots "$d" 1
# A battle every 5 game minutes (5 s here), 90 s long, the first 4 minutes after the start; the
# first press is refused.
sim /_sim/battles -d '{"every_s":300,"duration_s":90,"maneuver_s":20,"next_in_s":240}' >/dev/null
sim /_sim/state -d '{"login":"bot1","pve":{"refuse_apply":1}}' >/dev/null
start_web_server "$d" a
operator_login

pve_state() { sim '/_sim/state?login=bot1' | jq -c .pve; }
stat() { curl -s -b "$T/jar" -d bot_number=1 "$W/bot/stat"; }
# The game requests under /pve as "LINE PATH", in order.
pve_reqs() { jq -r 'select(.control != true and (.path | startswith("/pve"))) | "\(input_line_number) \(.path)"' "$LOG"; }
applies() { pve_reqs | grep 'currentOverview-apply' || true; }

# Registration: the refused first press, then the button's own link from line 113.
for _ in $(seq 100); do [ "$(applies | wc -l)" -ge 2 ] && break; sleep 0.1; done
mapfile -t ap < <(applies | awk '{print $2}')
[ "${ap[0]:-}" = "/pve?0-1.ILinkListener-currentOverview-apply" ] || fail "first press: ${ap[0]:-none}"
[ "${ap[1]:-}" = "/pve?1-1.ILinkListener-currentOverview-apply" ] || fail "second press: ${ap[1]:-none}"
grep -qF "СражениеРегистрация.Зарегистрироваться(): регистрация не прошла" "$T/a.err" || fail "no refusal message"
ok "registration: the refused press, then the button's link from line 113 (${ap[1]})"

# Waiting: the state and the countdown on /bot/stat.
seen=""
for _ in $(seq 100); do
  s=$(stat)
  if [ "$(jq -r '.["сражение_режим"]' <<< "$s")" = ожидание ] && [ -n "$(jq -r '.["сражение_до_начала"]' <<< "$s")" ]; then
    seen=$(jq -r '.["сражение_до_начала"]' <<< "$s"); break
  fi
  sleep 0.05
done
[ -n "$seen" ] || fail "/bot/stat never showed the waiting state with its countdown: $(stat)"
ok "waiting shows on /bot/stat with the time to the start ($seen)"

# Two fights: the first ends, the bot registers again and the second begins.
for _ in $(seq 180); do [ "$(pve_state | jq .fights)" -ge 2 ] && break; sleep 0.1; done
[ "$(pve_state | jq .fights)" -ge 2 ] || fail "no second fight: $(pve_state)"
mapfile -t al < <(applies | awk '{print $1}')
[ "${#al[@]}" -ge 3 ] || fail "no registration after the first fight"
from=${al[1]} to=${al[2]}
# The requests of one cycle: from the registration to the next one.
cycle=$(pve_reqs | awk -v a="$from" -v b="$to" '$1 > a && $1 < b { print $2 }')
shots=$(grep -c 'attackRegularShellLink' <<< "$cycle" || true)
nums=$(sed -n 's/^\/pve?6-\([0-9]*\)\.ILinkListener-currentControl-attackRegularShellLink$/\1/p' <<< "$cycle" | paste -sd' ' -)
[ "$shots" -ge 3 ] && [ "$nums" = "$(seq -s ' ' 1 "$shots")" ] || fail "shot links not numbered 1..$shots: $nums"
repairs=$(grep -c 'repairLink' <<< "$cycle" || true)
[ "$repairs" -ge 2 ] || fail "only $repairs repairs"
[ -z "$(grep 'repairLink' <<< "$cycle" | grep -v '^/pve?19-0.ILinkListener-currentControl-repairLink$')" ] ||
  fail "a repair link without 0"
man=$(grep -c 'currentControl-maneuverLink' <<< "$cycle" || true)
[ "$man" -ge 1 ] || fail "no maneuver"
# The fight begins with the first shot's page refresh, the read just before that shot.
first_shot=$(grep -n 'attackRegularShellLink' <<< "$cycle" | head -1 | cut -d: -f1)
waits=$(( $(head -n $(( first_shot - 1 )) <<< "$cycle" | grep -c '^/pve$' || true) - 1 ))
refresh=$(( $(grep -c '^/pve$' <<< "$cycle" || true) - waits ))
echo "one cycle's requests: 1 registration press, $waits countdown reads; the fight: $shots shots," \
  "$refresh page refreshes, $repairs repairs, $man maneuvers; then the next press"
grep -qF "Manevr.findManevrTime(): до манёвра 20" "$T/a.err" || fail "no maneuver countdown read"
ok "the fight: shots numbered 1..$shots, $repairs repairs with 0, $man maneuvers reached game-sim"
second=$(pve_reqs | awk -v b="$to" '$1 > b && $2 ~ /attackRegularShellLink/ { print $2; exit }')
[ -z "$second" ] || [ "$second" = "/pve?6-1.ILinkListener-currentControl-attackRegularShellLink" ] ||
  fail "the second fight's first shot: $second"
ok "after the fight the bot paused, registered again and fought the next battle (its shots start at 1)"
ev=$(curl -s -b "$T/jar" "$W/api/events?bot=1&kind=battle" | jq -r '.events[0].text')
[[ $ev == выстрелов* ]] || fail "no battle in the events: $ev"
ok "the fight is an event: $ev"

s=$(stat)
for k in сражение_выстрелы сражение_ремонты; do
  [ "$(jq -r --arg k "$k" '.[$k]' <<< "$s")" -ge 1 ] 2>/dev/null || fail "/bot/stat $k: $s"
done
ok "/bot/stat: $(jq -c '{"сражение_режим","сражение_выстрелы","сражение_ремонты","сражение_манёвры"}' <<< "$s")"

# The alarm: seven tunes of three notes, each a tone and a rest, exactly so; the second fight is
# within the quiet period and sounds nothing.
tune=$'./beep -f=261.63 -t=100 -v=25\n./beep -f=0 -t=20 -v=25\n./beep -f=293.66 -t=100 -v=25\n./beep -f=0 -t=20 -v=25\n./beep -f=293.66 -t=100 -v=25\n./beep -f=0 -t=20 -v=25'
want=$(for _ in 1 2 3 4 5 6 7; do echo "$tune"; done)
[ -f "$d/beep.log" ] || fail "./beep was never run"
[ "$(cat "$d/beep.log")" = "$want" ] || fail "the tone program's runs: $(sort "$d/beep.log" | uniq -c)"
ok "./beep ran 42 times with exactly the tune's arguments, once for both fights"
echo "battle: all passed"
