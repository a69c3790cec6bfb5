#!/usr/bin/env bash
# Process entry, kernel, store and statistics as a whole process.
source "$(dirname "$0")/lib.sh"
unset ZELVARK_GAME_ORIGIN ZELVARK_TIME_SCALE ZELVARK_PROFILE_ADDR || true

# Start in an empty directory, serve profiles on loopback, stop on SIGTERM.
d=$T/empty; mkdir -p "$d"
export STAGE=local
start_server "$d" a
wait_for "$T/a.out" "ИНФО  Сервер.Сервер.Пуск()" 10 || fail "server did not start"
for line in "ИНФО  main.main():" "ИНФО  Сервер.НовСервер()" "ИНФО  Ядро.НовЯдро()" "ИНФО  Хранилище.НовХранилище()"; do
  grep -qF -- "$line" "$T/a.out" || fail "missing line: $line"
done
grep -qE '^	Компилятор: g\+\+ [0-9]' "$T/a.out" || fail "no compiler text"
[ "$(stat -c %a "$d/store")" = 700 ] || fail "store mode is $(stat -c %a "$d/store")"
for _ in $(seq 50); do curl -s http://127.0.0.1:29081/debug/stats > "$T/stats.json" && break; sleep 0.1; done
grep -q '"rss_kb"' "$T/stats.json" || fail "no process figures on 127.0.0.1:29081"
curl -s http://127.0.0.1:29081/debug/lag | jq -e '.loop_lag_ms >= 0' >/dev/null || fail "no loop lag on /debug/lag"
ss -ltn | grep -q '127.0.0.1:29081' || fail "profiler not bound to loopback"
ok "start in an empty directory"

# Idle CPU: no polling loops.
sleep 1
read -r u0 s0 < <(awk '{print $14, $15}' /proc/$SERVER_PID/stat)
sleep 5
read -r u1 s1 < <(awk '{print $14, $15}' /proc/$SERVER_PID/stat)
ticks=$(( (u1 + s1) - (u0 + s0) )); hz=$(getconf CLK_TCK)
echo "idle CPU: $ticks ticks of 1/$hz s over 5 s"
[ "$ticks" -le $(( hz * 5 / 100 )) ] || fail "idle server used $ticks ticks in 5 s"
ok "idle CPU under 1% ($ticks ticks/5 s)"

start=$(date +%s%N)
kill -TERM $SERVER_PID
wait_exit $SERVER_PID 2 || fail "no exit within 2 s after SIGTERM"
[ "$ST" = 0 ] || fail "exit status $ST after SIGTERM"
echo "stopped in $(( ($(date +%s%N) - start) / 1000000 )) ms"
for line in "ИНФО  Ядро.Kernel.CancelApp()" "ИНФО  Ядро.Keeper.run(): sys_sig=terminated" "ИНФО  Ядро.Keeper.run(): end"; do
  grep -qF -- "$line" "$T/a.out" || fail "missing line: $line"
done
ok "SIGTERM ends the process with status 0"

# Statistics: the first start stored count_start 1; a second start continues.
rec=$("$STORE" "$d/store" get server_stat)
echo "$rec" | grep -q '^{"count_start":1,"time_total":[0-9]*,"time_session":[0-9]*}$' || fail "stats record: $rec"
t1=$(echo "$rec" | sed 's/.*"time_total":\([0-9]*\).*/\1/')
[ "$t1" -ge 5000000000 ] || fail "time_total $t1 after >6 s"

# Scaled time: the 20-minute stop comes after about 2 s.
export ZELVARK_TIME_SCALE=600
start=$(date +%s)
start_server "$d" b
wait_exit $SERVER_PID 10 || fail "scaled server did not end by itself"
[ "$ST" = 0 ] || fail "scaled server exit $ST"
el=$(( $(date +%s) - start )); [ "$el" -le 5 ] || fail "scaled stop took $el s"
rec=$("$STORE" "$d/store" get server_stat)
echo "$rec" | grep -q '"count_start":2' || fail "second start not counted: $rec"
t2=$(echo "$rec" | sed 's/.*"time_total":\([0-9]*\).*/\1/')
[ "$t2" -gt $(( t1 + 600000000000 )) ] || fail "scaled time did not grow: $t1 -> $t2"
ok "timed stop at scale 600 in $el s; statistics continue ($t1 -> $t2 ns)"
unset ZELVARK_TIME_SCALE

# A statistics record that is not JSON ends the process at start.
"$STORE" "$d/store" set server_stat 'not json'
start_server "$d" c
wait_exit $SERVER_PID 5 || fail "bad stats: no exit"
[ "$ST" != 0 ] || fail "bad stats: exit 0"
grep -qF "СерверСтат.загр(): при декодировании статистики из JSON" "$T/c.out" || fail "no decoding message"
ok "a damaged statistics record stops the start"

# An unknown STAGE stops the server at once.
export STAGE=Prod
d=$T/stage; mkdir -p "$d"
start_server "$d" e
wait_exit $SERVER_PID 5 || fail "STAGE=Prod: no exit"
[ "$ST" != 0 ] || fail "STAGE=Prod exit 0"
grep -qF "ПАНИК СервВеб.СервВеб.Пуск(): не установлена переменная STAGE" "$T/e.out" || fail "no STAGE panic line"
ok "STAGE=Prod stops with the panic line"
echo "foundation: all passed"
