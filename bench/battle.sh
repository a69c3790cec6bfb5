#!/usr/bin/env bash
# Bench: N stored bots in one battle at game-sim, in real time (no time scale). Prints the loop
# lag that the profiler's /debug/lag reports while they fight, the server's CPU and its tone
# programs' CPU, and the requests of one fight per bot.
# Usage: [BUILD=dir] bench/battle.sh [N] [BEEP] [FIGHT_S] [START_S]
#   BEEP     "tool": tools/beep in the working directory; "none": no ./beep (default)
#   FIGHT_S  how long the battle runs at game-sim (default 60)
#   START_S  seconds from the start of game-sim to the battle's start (default 40 + N/20)
N=${1:-200}; BEEP=${2:-none}; FIGHT=${3:-60}; START=${4:-$((40 + ${1:-200} / 20))}
source "$(dirname "$0")/../tests/e2e/lib.sh" "${BUILD:-$(dirname "$0")/../build}"
export STAGE=${STAGE:-local}
STATS=http://127.0.0.1:29081/debug/lag
start_sim "$(bot_accounts "$N")"
sim /_sim/battles -d "{\"every_s\":3600,\"duration_s\":$FIGHT,\"maneuver_s\":20,\"next_in_s\":$START}" >/dev/null
battle_ms=$(( $(date +%s%3N) + START * 1000 ))
d=$(workdir w)
seed_bots "$d" "$N"
case $BEEP in
  tool) ln -s "$ROOT/tools/beep" "$d/beep" ;;
  none) ;;
  *) fail "BEEP is tool or none" ;;
esac
t0=$(date +%s%3N)
start_server "$d" srv
wait_started srv 600 || fail "the server did not start"
echo "bots: $N, all logged in after $(( $(date +%s%3N) - t0 )) ms; ./beep: $BEEP; battle of $FIGHT s"
(( $(date +%s%3N) < battle_ms - 10000 )) || fail "the battle starts too soon after the logins: raise START_S"

# sample FILE UNTIL_MS: the loop lag every 50 ms, and the server's live children.
sample() {
  while (( $(date +%s%3N) < $2 )); do
    echo "$(curl -s -m 2 "$STATS" | jq -r '.loop_lag_ms // empty') $(pgrep -c -P "$SERVER_PID" || true)" >> "$1"
    sleep 0.05
  done
}
# summary FILE: median, 99th percentile, max and samples over 5 ms of the lag; most live children.
summary() {
  awk '{print $1}' "$1" | sort -g | awk '{v[NR]=$1; if ($1 > 5) o++} END {
    if (!NR) { print "no samples"; exit }
    i = int(NR * 0.99); if (i < 1) i = 1
    printf "loop lag over %d samples: median %.2f ms, p99 %.2f ms, max %.2f ms, %d over 5 ms", NR, v[int((NR+1)/2)], v[i], v[NR], o }'
  echo "; live tone processes at most: $(awk '{print $2}' "$1" | sort -n | tail -1)"
}
# The loop thread's involuntary context switches: how often the machine took its CPU away.
preempted() { awk '/nonvoluntary_ctxt_switches/ {print $2}' "/proc/$SERVER_PID/task/$SERVER_PID/status"; }
# The process's CPU, its waited-for children's, and its loop thread's (clock ticks).
cpu() { echo "$(awk '{print $14 + $15, $16 + $17}' "/proc/$SERVER_PID/stat") $(awk '{print $14 + $15}' "/proc/$SERVER_PID/task/$SERVER_PID/stat")"; }
hz=$(getconf CLK_TCK)

# Waiting: the ten seconds before the battle.
sleep $(( (battle_ms - 10000 - $(date +%s%3N)) / 1000 ))
sample "$T/wait.lag" "$battle_ms"
echo "waiting:  $(summary "$T/wait.lag")"
# Fighting: the battle and 15 s after it (the fights notice its end, the alarms finish).
read -r s0 c0 l0 < <(cpu); r0=$(wc -l < "$T/sim/requests.jsonl"); p0=$(preempted)
end_ms=$(( battle_ms + (FIGHT + 15) * 1000 ))
sample "$T/fight.lag" "$end_ms"
read -r s1 c1 l1 < <(cpu); r1=$(wc -l < "$T/sim/requests.jsonl"); p1=$(preempted)
echo "fighting: $(summary "$T/fight.lag"); the loop thread was preempted $((p1 - p0)) times"
secs=$(( FIGHT + 15 ))
echo "CPU over those $secs s: server $(( (s1 - s0) * 1000 / hz )) ms (its loop thread $(( (l1 - l0) * 1000 / hz )) ms), tone programs $(( (c1 - c0) * 1000 / hz )) ms"

# The requests of one fight per bot, by kind, from game-sim's log of that window.
sed -n "$((r0 + 1)),$((r1))p" "$T/sim/requests.jsonl" |
  jq -r 'select(.control != true) | .path' |
  awk -v n="$N" '
    /attackRegularShellLink/ { s++; next } /repairLink/ { r++; next } /maneuverLink/ { m++; next }
    /currentOverview-apply/ { a++; next } /^\/pve$/ { p++; next } { o++ }
    END { printf "requests per bot in the window: %.1f in all: %.1f page reads, %.1f shots, %.1f repairs, %.1f maneuvers, %.1f registrations, %.1f other\n",
          (s+r+m+a+p+o)/n, p/n, s/n, r/n, m/n, a/n, o/n }'
sim /_sim/state | jq -r --argjson n "$N" '[.[] | .pve] |
  "game-sim: \(map(select(.fights >= 1)) | length) of \($n) bots fought; per fight on average \((map(.shots | length) | add) / $n) shots, \((map(.repairs) | add) / $n) repairs, \((map(.maneuvers) | add) / $n) maneuvers"'
