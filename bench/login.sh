#!/usr/bin/env bash
# Bench: N stored bots against the simulated game site, the server and game-sim each pinned to
# their own cores. Prints the time until every bot is logged in, the CPU of the server (and of
# game-sim) per game request and loop lag over a window of play, optionally the system calls per
# game request, and the resident memory per bot after a settle time.
# Usage: [BUILD=dir] [SERVER_BIN=path] [RTT_MS=ms] [SETTLE=s] [STRACE=s] [TRACE=s] [PERF=s] [SERVER_CPUS=list]
#        [SIM_CPUS=list] bench/login.sh [N] [SECONDS] [TIME_SCALE] [WARMUP_SECONDS]
#   N bots play; the measuring window of SECONDS starts WARMUP seconds after the last login
#   (default 0: the start's first round of page fetches falls into the window).
#   RTT_MS      game-sim delays every game answer by this round trip (default 0)
#   SERVER_CPUS cores of the server (default 0,1); SIM_CPUS game-sim's (default 2); LAG_CPUS
#               the loop lag sampler's (default 3)
#   STRACE      after the window, count the server's system calls for this many seconds
#               (strace -c -f; it slows the server, so its window is a separate one)
#   TRACE       likewise with perf trace -s (far cheaper than strace: the loop keeps its pace)
#   PERF        then record a CPU profile for this many seconds (perf) and print its top 15;
#               the bare loop's likewise beside it
#   BATTLE_IN   the next battle starts this many game seconds after game-sim's start
#   SETTLE      seconds of further play before resident memory is read (default 0)
#   HEAPTRACK   1: run the server under heaptrack; after SETTLE it is killed and its live heap
#               (what heaptrack sees as never freed) printed in all, per bot and by site
#   SERVER_BIN  another server binary to measure (an older build, side by side); SIM_BIN
#               likewise for game-sim
#   BARE        0: skip the yardstick, a bare curl-multi loop (bench-curl-loop) run at the end
#               on the server's first core with as many sessions and page fetches a second
#   BESIDE      cores for the yardstick to run on at the same time as the server instead,
#               over the same window: it reads the same accounts' pages at the same moment of
#               the game (run after the server, it reads a later state of each page, of
#               another size). Its rate and pages are those of the warmup; it needs WARMUP.
# The server stops by itself after 20 minutes of scaled time: keep the whole run inside that.
# For 10,000 bots on 2 cores at scale 1, 50 ms away, memory after 19 minutes of play:
#   RTT_MS=50 SETTLE=1080 bench/login.sh 10000 60 1 30
N=${1:-200}; SECS=${2:-20}; SCALE=${3:-1}; WARMUP=${4:-0}
RTT_MS=${RTT_MS:-0}; SETTLE=${SETTLE:-0}; STRACE=${STRACE:-0}
SERVER_CPUS=${SERVER_CPUS:-0,1}; SIM_CPUS=${SIM_CPUS:-2}; LAG_CPUS=${LAG_CPUS:-3}
source "$(dirname "$0")/../tests/e2e/lib.sh" "${BUILD:-$(dirname "$0")/../build}"
export STAGE=${STAGE:-local} ZELVARK_TIME_SCALE=$SCALE
PROFILE=http://127.0.0.1:29081
[ "${KEEP:-0}" = 1 ] && echo "work dir: $T (kept)"

SERVER_REAL=$(realpath "${SERVER_BIN:-$SERVER}")
SERVER=$(pinned "$SERVER_CPUS" "$SERVER_REAL" server.sh)
if [ "${HEAPTRACK:-0}" != 0 ]; then
  # heaptrack's own preload library and reader, set up as its script does, so that the PID stays
  # the server's; only the server itself gets the library.
  mkfifo "$T/heap.fifo"
  cat > "$T/server.sh" <<EOS
#!/bin/sh
/usr/lib/heaptrack/libexec/heaptrack_interpret < $T/heap.fifo | gzip -c > $T/heap.gz &
exec taskset -c $SERVER_CPUS env LD_PRELOAD=/usr/lib/heaptrack/libheaptrack_preload.so DUMP_HEAPTRACK_OUTPUT=$T/heap.fifo $SERVER_REAL
EOS
fi
GAMESIM=$(pinned "$SIM_CPUS" "$(realpath "${SIM_BIN:-$GAMESIM}")" sim.sh)

SIM_ARGS="--time-scale $SCALE --rtt-ms $RTT_MS" start_sim "$(bot_accounts "$N")"
SIM_PID=${PIDS[-1]}
# The battle timetable: every bot fetches "/pve" each game second in the last two minutes before
# a battle, which time scaling packs into a burst; BATTLE_IN places the next battle.
[ -z "${BATTLE_IN:-}" ] || sim /_sim/battles -d "{\"next_in_s\":$BATTLE_IN}" >/dev/null || fail "the battle timetable"
d=$(workdir w)
seed_bots "$d" "$N"

t0=$(date +%s%N)
start_server "$d" srv
wait_started srv 600 || fail "the server did not start"
echo "server started after $(( ($(date +%s%N) - t0) / 1000000 )) ms"
# Every bot logs in in a task of its own: all are in once N login posts were answered.
log=$T/sim/requests.jsonl
logins() { grep -F '"method":"POST"' "$log" 2>/dev/null | grep -cF '"status":302' || true; }
for _ in $(seq 12000); do
  [ "$(logins)" -ge "$N" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || fail "the server ended"
  sleep 0.1
done
t1=$(date +%s%N)
[ "$(logins)" -ge "$N" ] || fail "only $(logins) of $N bots logged in"
echo "bots: $N, game-sim ${RTT_MS} ms away, scale $SCALE; all logged in after $(( (t1 - t0) / 1000000 )) ms"
# The warmup's last five seconds (at most) give the pace and the pages of a bare loop beside the
# server: the first seconds after the logins are the bots' first round of pages, far above that
# pace and of other pages (the convoy, battles, the polygon) than steady play.
tail_s=$(( WARMUP < 5 ? WARMUP : 5 ))
sleep "$(( WARMUP - tail_s ))"
before_tail=$(wc -l < "$log")
sleep "$tail_s"

hz=$(getconf CLK_TCK)
cpu() { awk -v hz="$hz" '{print int(($14 + $15) * 1000 / hz)}' "/proc/$1/stat"; }  # ms
lines() { wc -l < "$log"; }
# The yardstick beside the server sends from an address of its own, so that game-sim's log
# tells its requests apart. server_lines FROM TO: the server's requests among lines FROM+1..TO.
BARE_FROM=127.0.0.2
server_lines() { sed -n "$(( $1 + 1 )),${2}p" "$log" | grep -vcF "\"peer\":\"$BARE_FROM\"" || true; }
# mix_of FROM TO: the pages of those lines, for the bare loop to fetch the same: every k-th plain
# GET of the server's that the game answered with 200 (no query: those name one session's form
# or item), at most 1,000.
mix_of() {
  local req; req=$(server_lines "$1" "$2")
  sed -n "$(( $1 + 1 )),${2}p" "$log" | grep -vF "\"peer\":\"$BARE_FROM\"" |
    jq -r 'select(.method == "GET" and .status == 200 and (.control | not)) | .path' |
    grep -v '[?,]' | awk -v k=$(( req / 1000 + 1 )) 'NR % k == 0' | paste -sd, -
}
# start_bare CORES RATE MIX [env...]: the bare loop over N sessions, in the background.
start_bare() {
  local cores=$1 rate=$2 mix=$3; shift 3
  env "$@" taskset -c "$cores" "$BUILD/bin/bench-curl-loop" "$ZELVARK_GAME_ORIGIN" "$SIM_CA" "$N" "$rate" "$SECS" 2 ${mix:+"$mix"} \
    > "$T/bare.txt" & BARE_PID=$!
  for _ in $(seq 6000); do grep -qF "window: start" "$T/bare.txt" 2>/dev/null && break; kill -0 "$BARE_PID" 2>/dev/null || break; sleep 0.1; done
}
# bare_report: the bare loop's figures once it is done, and the server's against them.
bare_report() {
  wait "$BARE_PID" || fail "the bare loop failed: $(cat "$T/bare.txt")"
  grep -E 'requests|pages read|CPU|memory' "$T/bare.txt" | sed 's/^/bare loop: /'
  bare_req=$(sed -n 's/^requests: \([0-9]*\) in.*/\1/p' "$T/bare.txt")
  [ -s "$T/bare_perf.txt" ] && awk -F, -v r="$bare_req" '$3 ~ /sys_enter/ && r > 0 { printf "bare loop: system calls: %d, %.1f per request\n", $1, $1 / r }' "$T/bare_perf.txt"
  bare=$(sed -n 's/.*, \([0-9]*\) us per request/\1/p' "$T/bare.txt")
  awk -v s="$server_us" -v b="$bare" 'BEGIN { if (b > 0) printf "server / bare loop: %.2f times the CPU per request\n", s / b }'
}
if [ -n "${BESIDE:-}" ]; then
  [ "$WARMUP" -gt 0 ] || fail "BESIDE needs a warmup, whose rate and pages the bare loop takes"
  w=$(lines)
  rate=$(awk -v r="$(server_lines "$before_tail" "$w")" -v s="$tail_s" 'BEGIN{printf "%.1f", r/s}')
  start_bare "$BESIDE" "$rate" "$(mix_of "$before_tail" "$w")" ZV_BARE_FROM=$BARE_FROM
  grep -qF "window: start" "$T/bare.txt" || fail "the bare loop did not start: $(cat "$T/bare.txt")"
  perf stat -x, -e raw_syscalls:sys_enter -p "$BARE_PID" -o "$T/bare_perf.txt" -- sleep "$SECS" >/dev/null 2>&1 & BARE_STAT=$!
fi
# Loop lag as the server's own listener sees it (a handler posted now, how long it waits).
# Twenty samples a second, from a core of their own.
# It stops at the window's end once the sample on its way is in (killed there, it would drop
# the sample that waits longest, the one most worth having), and takes one at least.
lag_samples() {
  while :; do
    curl -s -m 10 "$PROFILE/debug/lag" | sed -n 's/.*"loop_lag_ms":\([0-9.e+-]*\).*/\1/p'
    [ -e "$T/lag.stop" ] && break
    sleep 0.05
  done
}
export -f lag_samples; export PROFILE T
taskset -c "$LAG_CPUS" bash -c lag_samples > "$T/lag.txt" & LAGGER=$!
# The system calls of the window, counted in the kernel (cheap, unlike strace).
COUNTER=
if perf stat -e raw_syscalls:sys_enter -- true >/dev/null 2>&1; then
  perf stat -x, -e raw_syscalls:sys_enter -p "$SERVER_PID" -o "$T/perf.txt" -- sleep "$SECS" & COUNTER=$!
fi
# page_bytes: the bytes (after gzip) and the pages the server has read so far, by its own count,
# so that the bare loop's pages can be seen to weigh the same.
page_bytes() { curl -s -m 5 "$PROFILE/metrics" | awk '$1 == "zelvark_game_bytes_total" { b = $2 } $1 == "zelvark_game_requests_total" { r = $2 }
  END { printf "%d %d", b, r }'; }
s0=$(cpu "$SERVER_PID"); g0=$(cpu "$SIM_PID"); r0=$(lines); b0=$(page_bytes)
sleep "$SECS"
s1=$(cpu "$SERVER_PID"); g1=$(cpu "$SIM_PID"); r1=$(lines); b1=$(page_bytes)
touch "$T/lag.stop"; wait "$LAGGER" 2>/dev/null || true
[ -z "$COUNTER" ] || wait "$COUNTER" || true
req=$(server_lines "$r0" "$r1"); [ "$req" -gt 0 ] || fail "no requests in the window"
server_req=$req; server_us=$(( (s1 - s0) * 1000 / req ))
mix=$(mix_of "$r0" "$r1") || mix=""
echo "window: ${SECS} s starting ${WARMUP} s after the last login"
echo "requests: $req in ${SECS} s, $(awk -v r=$req -v s="$SECS" 'BEGIN{printf "%.1f", r/s}') per second"
awk -v c=$(( s1 - s0 )) -v g=$(( g1 - g0 )) -v r=$req -v s="$SECS" -v n="$N" 'BEGIN {
  printf "server CPU: %d ms (%.1f%% of a core, %.3f ms per bot per second), %.0f us per game request\n", c, c / 10 / s, c / n / s, c * 1000 / r
  printf "game-sim CPU: %d ms (%.1f%% of a core), %.0f us per request\n", g, g / 10 / s, g * 1000 / r
}'
read -r bb0 bp0 <<< "$b0"; read -r bb1 bp1 <<< "$b1"
[ "$(( ${bp1:-0} - ${bp0:-0} ))" -gt 0 ] &&
  echo "pages read: $(( (bb1 - bb0) / (bp1 - bp0) )) bytes each, after gzip; $(( bp1 - bp0 )) pages, $(( (bb1 - bb0) / req )) bytes a game request"
[ -s "$T/perf.txt" ] && awk -F, -v r=$req '$3 ~ /sys_enter/ { printf "system calls: %d, %.1f per game request\n", $1, $1 / r }' "$T/perf.txt"
sort -g "$T/lag.txt" | awk '{ v[NR] = $1 } END {
  if (NR == 0) { print "loop lag: no samples"; exit }
  printf "loop lag over %d samples: median %.2f ms, p99 %.2f ms, max %.2f ms\n", NR, v[int((NR + 1) / 2)], v[int(NR * 0.99 + 0.999)], v[NR]
}'
if [ -n "${BESIDE:-}" ]; then
  wait "$BARE_STAT" || true
  bare_report
fi

if [ "$STRACE" != 0 ]; then
  strace -c -f -qq -p "$SERVER_PID" -o "$T/strace.txt" & TRACER=$!
  sleep 1  # attached to every thread
  r0=$(lines)
  sleep "$STRACE"
  r1=$(lines)
  kill -INT "$TRACER"; wait "$TRACER" 2>/dev/null || true
  req=$(( r1 - r0 )); [ "$req" -gt 0 ] || fail "no requests under strace"
  # Columns: % time, seconds, usecs/call, calls, [errors], syscall.
  awk -v r=$req '$NF == "total" { printf "system calls under strace: %d for %d game requests, %.1f per request\n", $4, r, $4 / r }' "$T/strace.txt"
  awk -v r=$req '$1 ~ /^[0-9.]+$/ && $NF != "total" { printf "  %-20s %6.2f per request\n", $NF, $4 / r }' "$T/strace.txt" |
    sort -k2 -g -r | sed -n 1,12p
fi

# by_call FILE REQUESTS: perf trace's summary as system calls per request by name.
by_call() {
  awk -v r="$2" '$2 ~ /^[0-9]+$/ && $1 ~ /^[a-z_0-9]+$/ { n[$1] += $2; t += $2 }
    END { printf "  %-20s %6.2f per request\n", "all", t / r; for (k in n) printf "  %-20s %6.2f per request\n", k, n[k] / r }' "$1" |
    sort -k2 -g -r | sed -n 1,12p
}
if [ "${TRACE:-0}" != 0 ]; then
  r0=$(lines)
  perf trace -s -p "$SERVER_PID" -o "$T/trace.txt" -- sleep "$TRACE" >/dev/null 2>&1
  req=$(( $(lines) - r0 )); [ "$req" -gt 0 ] || fail "no requests under perf trace"
  echo "system calls under perf trace over $TRACE s ($req game requests):"
  by_call "$T/trace.txt" "$req"
fi

# profile PID SECONDS NAME: a CPU profile of the process, its top 15 by self time and its
# share by library.
profile() {
  perf record -q -F 499 -p "$1" -o "$T/$3.data" -- sleep "$2" >/dev/null 2>&1 || true
  echo "CPU profile of the $3 over $2 s (perf, self time, top 15):"
  perf report -i "$T/$3.data" --no-children --sort dso,symbol --stdio 2>/dev/null |
    grep -E '^ +[0-9.]+%' | sed -E 's/ +- +- *$//; s/ +$//' | cut -c1-160 | sed -n 1,15p
  echo "by library: $(perf report -i "$T/$3.data" --no-children --sort dso --stdio 2>/dev/null |
    grep -E '^ +[0-9.]+%' | awk '{ printf "%s %s, ", $2, $1 }' | sed 's/, $//')"
}
if [ "${PERF:-0}" != 0 ]; then profile "$SERVER_PID" "$PERF" server; fi

sleep "$SETTLE"
kill -0 "$SERVER_PID" 2>/dev/null || fail "the server ended before the memory was read"
rss=$(awk '/VmRSS/ {print $2}' "/proc/$SERVER_PID/status")
stats=$(curl -s -m 5 "$PROFILE/debug/stats")
tasks=$(sed -n 's/.*"live_tasks":\([0-9]*\).*/\1/p' <<< "$stats")
echo "resident memory after ${SETTLE} s more: $rss kB in all, $(( rss / N )) kB per bot; ${tasks:-?} live tasks"
# The allocator's view at that moment, per bot: what is in use, and what it keeps free in its
# central lists (fragmentation) and its page heap.
stat_kb() { sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p" <<< "$stats" | awk -v n="$N" '{ printf "%.1f", $1 / 1024 / n }'; }
echo "allocator per bot: $(stat_kb generic.current_allocated_bytes) KB in use, $(stat_kb tcmalloc.central_cache_free_bytes) KB free in central lists, $(stat_kb tcmalloc.pageheap_free_bytes) KB free in the page heap, $(stat_kb tcmalloc.current_total_thread_cache_bytes) KB in the thread cache"

if [ "${HEAPTRACK:-0}" != 0 ]; then
  # Killed outright, so that what heaptrack counts as never freed is the live heap of this moment.
  kill -KILL "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null || true
  for _ in $(seq 600); do pgrep -f "heaptrack_interpret" >/dev/null || break; sleep 0.5; done
  heaptrack_print -f "$T/heap.gz" -l -n 12 -s 0 > "$T/heap.txt" 2>/dev/null || true
  live=$(awk '/^total memory leaked:/ {print $4}' "$T/heap.txt")
  echo "heap (heaptrack): live $live in all at that moment, peak $(awk '/^peak heap memory consumption:/ {print $5}' "$T/heap.txt")"
  awk -v n="$N" '/^total memory leaked:/ { v = $4; u = v; sub(/[0-9.]+/, "", u); sub(/[A-Za-z]+$/, "", v)
    m = (u == "G") ? 1048576 : (u == "M") ? 1024 : (u == "K") ? 1 : 1 / 1024
    printf "heap per bot: %.1f KB\n", v * m / n }' "$T/heap.txt"
  echo "largest live allocation sites:"
  sed -n '/^MOST MEMORY LEAKED/,/^$/p' "$T/heap.txt" | grep -E '^[0-9.]+[A-Z]? leaked' -A1 | grep -v '^--' | paste - - | sed -n 1,12p |
    sed -E 's/^/  /; s/ +/ /g' | cut -c1-200
fi

# The yardstick, on the server's first core once the server is gone: a bare curl-multi loop
# making as many page fetches a second over as many sessions.
if [ "${BARE:-1}" != 0 ] && [ -z "${BESIDE:-}" ]; then
  kill "$SERVER_PID" 2>/dev/null || true; wait_exit "$SERVER_PID" 30 || true
  rate=$(awk -v r=$server_req -v s="$SECS" 'BEGIN{printf "%.1f", r/s}')
  start_bare "${SERVER_CPUS%%,*}" "$rate" "$mix"
  # Its system calls over its own window, counted as the server's were.
  if [ -n "$COUNTER" ] && grep -qF "window: start" "$T/bare.txt"; then
    perf stat -x, -e raw_syscalls:sys_enter -p "$BARE_PID" -o "$T/bare_perf.txt" -- sleep "$SECS" &
    STAT_PID=$!
    # The loop's profile beside the server's, over the same length of play.
    if [ "${PERF:-0}" != 0 ]; then profile "$BARE_PID" "$(( PERF < SECS ? PERF : SECS ))" "bare loop"; fi
    if [ "${TRACE:-0}" != 0 ]; then
      t=$(( TRACE < SECS ? TRACE : SECS ))
      perf trace -s -p "$BARE_PID" -o "$T/bare_trace.txt" -- sleep "$t" >/dev/null 2>&1 || true
      echo "bare loop: system calls under perf trace over $t s:"
      by_call "$T/bare_trace.txt" "$(awk -v r="$rate" -v t="$t" 'BEGIN { printf "%d", r * t }')"
    fi
    wait "$STAT_PID" || true
  fi
  bare_report
fi
