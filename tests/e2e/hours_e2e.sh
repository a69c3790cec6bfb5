#!/usr/bin/env bash
# Active hours on the scaled clock. A stored bot under the farm's hours (ZELVARK_ACTIVE_HOURS,
# far from now) sends nothing, its login included, and says until when it sleeps. A bot added
# with hours of its own that end in two scaled minutes plays, sends nothing from their end until
# its next window opens, its page saying until when it sleeps, then plays again.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
export ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim "$(bot_accounts 2)"
log=$T/sim/requests.jsonl
# hhmm MS: the local "HH:MM" of a moment of the clock (the server's local time is this machine's).
hhmm() { python3 -c 'import sys, time; print(time.strftime("%H:%M", time.localtime(int(sys.argv[1]) / 1000)))' "$1"; }
# minute_after MS MINUTES: the first whole local minute at least MINUTES after MS, in ms.
minute_after() { echo $(( ($1 + $2 * 60000 + 59999) / 60000 * 60000 )); }
now=$(date +%s%3N)
farm_from=$(minute_after "$now" 360)
export ZELVARK_ACTIVE_HOURS="$(hhmm "$farm_from")-$(hhmm $((farm_from + 3600000)))"
d=$(workdir w)
{
  printf '/bots/list\t2\n'
  printf '/bots/2\t{"is_auto_run":true,"login":"bot2","password":"pw2","number":2}\n'
} | "$STORE" "$d/store" load || fail "seeding the store"
start_web_server "$d" a
operator_login
list() { curl -s -b "$T/jar" $W/list_bot/get; }
row() { list | jq -r --arg n "bot$1" ".[] | select(.name == \$n) | $2"; }
clock() { curl -s -b "$T/jar" $W/api/farm | jq .now; }
# requests_of LOGIN [FROM_LINE] [LOG]: the login's requests in the request log after FROM_LINE.
requests_of() { python3 "$ROOT/tests/e2e/proxy_ways.py" "${3:-$log}" "{}" "${2:-0}" | jq ".requests.$1 // 0"; }

# The stored bot under the farm's hours: asleep from the start, not even logging in.
wait_until 10 eval '[ "$(row 2 ".health + \"|\" + .healthReason")" = "sleeping|спит до $(hhmm "$farm_from")" ]' \
  || fail "bot2 under the farm's hours: $(list | jq -c .)"
[ "$(row 2 .hours)" = "как у фермы: $ZELVARK_ACTIVE_HOURS" ] || fail "bot2's hours: $(row 2 .hours)"
ok "a stored bot outside the farm's hours ($ZELVARK_ACTIVE_HOURS) sleeps from the start: $(row 2 .healthReason)"

# A bot with hours of its own that end in two scaled minutes, the next window three minutes after.
# That window lasts twelve minutes, so that the bot wakes within six of its start: the server
# lives twenty scaled minutes, and a wake up to fifteen minutes late (an hour's window) outlived it.
s=$(clock)
end=$(minute_after "$s" 2); next=$(( end + 180000 ))
hours="$(hhmm $((end - 3600000)))-$(hhmm "$end"),$(hhmm "$next")-$(hhmm $((next + 720000)))"
page=$(curl -s -b "$T/jar" -D - -o /dev/null --data-urlencode login_bot=bot1 --data-urlencode password_bot=pw1 \
  --data-urlencode "hours=$hours" $W/api/add_bot)
[[ $page == *"HTTP/1.1 302"* ]] || fail "the add with hours: $page"
wait_until 10 eval '[ "$(row 1 .health)" = playing ]' || fail "bot1 does not play in its hours: $(list | jq -c .)"
[ "$(row 1 .hours)" = "$hours" ] || fail "bot1's hours: $(row 1 .hours)"
wait_until 10 eval '[ "$(clock)" -ge $((end + 30000)) ]' || fail "the clock did not reach the end of the hours"
mark=$(wc -l < "$log")
[ "$(requests_of bot1)" -gt 0 ] || fail "bot1 sent nothing in its hours"
asleep="sleeping|спит до $(hhmm "$next")"
wait_until 5 eval '[ "$(row 1 ".health + \"|\" + .healthReason")" = "$asleep" ]' \
  || fail "bot1 after its hours: $(row 1 '.health + "|" + .healthReason')"
curl -s -b "$T/jar" "$W/gui/bot/$(row 1 .number)/state" | grep -qF "спит до $(hhmm "$next")" || fail "the bot's page does not say until when it sleeps"
ok "bot1 ($hours) falls asleep at $(hhmm "$end"); its page says \"спит до $(hhmm "$next")\""

# The quiet time ends at the last look before the clock reached the window: a bot that wakes
# at once may already have sent its first requests when the clock is read past it.
quiet_end=""
for _ in $(seq 100); do
  lines=$(wc -l < "$log")
  [ "$(clock)" -ge "$next" ] && break
  quiet_end=$lines; sleep 0.1
done
[ "$(clock)" -ge "$next" ] && [ -n "$quiet_end" ] || fail "the clock did not reach the next window"
head -n "$quiet_end" "$log" > "$T/quiet.jsonl"
quiet=$(requests_of bot1 "$mark" "$T/quiet.jsonl")
[ "$quiet" = 0 ] || fail "bot1 sent $quiet requests outside its hours"
# It wakes within a random part of half its window after the window opens.
wait_until 25 eval '[ "$(requests_of bot1 "$mark")" -gt 0 ]' || fail "bot1 did not wake in its next window"
woke=$(clock)
[ "$woke" -ge "$next" ] && [ "$woke" -le $((next + 7 * 60000)) ] || fail "bot1 woke at $(hhmm "$woke")"
wait_until 10 eval '[ "$(row 1 .health)" = playing ]' || fail "bot1 after waking: $(row 1 '.health + "|" + .healthReason')"
[ "$(requests_of bot2)" = 0 ] || fail "bot2 sent requests outside the farm's hours"
ev=$(curl -s -b "$T/jar" "$W/api/events?bot=$(row 1 .number)" | jq -r '[.events[].kind] | join(" ")')
[[ $ev == *wake*sleep* ]] || fail "the events of bot1: $ev"
ok "bot1 sent nothing from $(hhmm "$end") until its next window and woke at $(hhmm "$woke"); bot2 sent nothing at all"

# Hours on the bot's page: a malformed text changes nothing, an empty one gives the farm's back.
hdr=$(curl -s -b "$T/jar" -D - -o /dev/null --data-urlencode "hours=25:00-26:00" "$W/gui/bot/$(row 1 .number)/hours")
[[ $hdr == *"zv_notice="* && $(row 1 .hours) == "$hours" ]] || fail "malformed hours on the bot's page: $(row 1 .hours)"
n1=$(row 1 .number)
curl -s -b "$T/jar" -o /dev/null --data-urlencode "hours=" "$W/gui/bot/$n1/hours"
wait_until 5 eval '[ "$(row 1 .health)" = sleeping ]' || fail "bot1 under the farm's hours: $(row 1 '.health + "|" + .healthReason')"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
"$STORE" "$d/store" get "/hours/$n1" >/dev/null 2>&1 && fail "bot1's cleared hours stayed in the store"
ok "the bot's page sets and clears its hours"

# Hours that do not read stop the server at start with one clear line.
ZELVARK_ACTIVE_HOURS=8-23 start_server "$d" b
wait_exit $SERVER_PID 10 || fail "the server started with malformed hours"
[ "$ST" != 0 ] && grep -qF 'ZELVARK_ACTIVE_HOURS="8-23": часы игры:' "$T/b.out" || fail "malformed hours at start: $ST $(tail -3 "$T/b.out")"
ok "malformed ZELVARK_ACTIVE_HOURS stop the server at start"
echo "hours: all passed"
