#!/usr/bin/env bash
# The operator's web server under hostile clients and an unlucky operator: idle connections,
# the descriptor limit, huge and deeply nested bodies, guessed logins, forged log lines, a log
# reader that goes away and SIGHUP. Every case is bounded to seconds.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
CLIENTS="/usr/bin/python3 -u $ROOT/tests/e2e/reliability_clients.py"
PROFILE=29081
unset ZELVARK_GAME_ORIGIN ZELVARK_GAME_CA_FILE || true

# ---- the web server's resources ----
export ZELVARK_TIME_SCALE=1
hard=$(ulimit -Hn); [ "$hard" = unlimited ] && hard=$(cat /proc/sys/fs/nr_open)
# Started with a small soft limit, as many systems start services.
ulimit -Sn 1024
start_web_server "$(workdir a)" a
grep -qF "ИНФО  main.main(): открытых файлов не больше $hard" "$T/a.out" || fail "the descriptor limit was not raised to $hard"
$CLIENTS idle $SERVER_PID 18061 $PROFILE 2000 || fail "2,000 idle connections"
ok "2,000 idle connections: answers under 100 ms, memory bounded"
$CLIENTS descriptors $SERVER_PID 18061 $PROFILE || fail "listeners after the descriptor limit"
grep -qF "ОШИБК Приём.Приём.принять(): 0.0.0.0:18061: соединение не принято" "$T/a.out" || fail "no accept error logged"
grep -qF "ИНФО  Приём.Приём.принять(): 127.0.0.1:$PROFILE: снова принимает" "$T/a.out" || fail "the profiler did not log its recovery"
ok "the descriptor limit hit once: both listeners accept again"
$CLIENTS bodies $SERVER_PID 18061 $PROFILE || fail "huge and nested bodies"
ok "a 98 MB body and a deeply nested one: refused at once, memory and loop lag bounded"

# ---- forged log lines ----
evil=$'evil\nПАНИК Ядро.подделка\x1b[31m'
curl -s -o /dev/null --data-urlencode "login=$evil" --data-urlencode "password=x" "$W/api/login"
curl -s -o /dev/null --data-urlencode "login=$(head -c 20000 /dev/zero | tr '\0' 'L')" --data-urlencode "password=x" "$W/api/login"
wait_for "$T/a.out" "ВебАпи.логин(): : LLLL" 5 || fail "the long login was not logged"
grep -q "^ПАНИК" "$T/a.out" && fail "a login forged a log line"
grep -qF 'ИНФО  ВебАпи.ВебАпи.логин(): : evil\nПАНИК Ядро.подделка\x1b[31m' "$T/a.out" || fail "the login with a newline is not one escaped line"
grep -qP '\x1b' "$T/a.out" && fail "an escape sequence reached the log"
grep -qxF "ИНФО  ВебАпи.ВебАпи.логин(): : $(printf 'L%.0s' $(seq 64))…" "$T/a.out" || fail "the long login was not cut"
ok "a login with a newline and an escape: one escaped line; a long one cut to 64 characters"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 5 || fail "no stop"

# ---- guessed logins, on a scaled clock ----
# 100 wrong logins in a row as fast as they can go: after three, the address pauses (1 s
# doubling, here scaled) and what comes during a pause is answered 429 unchecked; then the right
# password, retried after Retry-After, gets in.
SCALE=100
export ZELVARK_TIME_SCALE=$SCALE
start_web_server "$(workdir b)" b
r=$($CLIENTS logins 18061 100 "$ZELVARK_OPERATOR_LOGIN" "$ZELVARK_OPERATOR_PASSWORD" "$ZELVARK_OPERATOR_CONTROL_WORD") \
  || fail "wrong logins: $r"
echo "$r"
grep -qF "ВНИМА ВебАпи.ВебАпи.логин(): 4 неудачных входов подряд с адреса 127.0.0.1" "$T/b.out" || fail "no throttling warning"
ok "guessed logins are paced (429 with Retry-After, never checked in a pause), answered alike; the right login works afterwards"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 5 || fail "no stop"
export ZELVARK_TIME_SCALE=1

# ---- the standard output reader goes away; SIGHUP ----
d=$(workdir c)
(cd "$d" && exec "$SERVER") > >(head -c 300 > /dev/null) 2> "$T/c.err" &
SERVER_PID=$!
PIDS+=($SERVER_PID)
for _ in $(seq 100); do curl -s -o /dev/null "$W/api/uptime" && break; sleep 0.1; done
# Every request logs: the closed pipe is written to many times.
for _ in $(seq 50); do curl -s -o /dev/null "$W/gui/login"; done
kill -0 $SERVER_PID 2>/dev/null || fail "the server died when its log reader went away"
[ "$(curl -s "$W/api/uptime")" != "" ] || fail "no answer after the log reader went away"
kill -HUP $SERVER_PID
wait_exit $SERVER_PID 10 || fail "SIGHUP did not stop the server"
[ "$ST" = 0 ] || fail "SIGHUP stop with status $ST"
ok "the log reader gone: the server runs on; SIGHUP stops it with status 0"
start_web_server "$d" c2
kill -HUP $SERVER_PID
wait_exit $SERVER_PID 10 || fail "SIGHUP did not stop the server"
[ "$ST" = 0 ] || fail "SIGHUP stop with status $ST"
grep -qF "ИНФО  Ядро.Keeper.run(): sys_sig=hangup" "$T/c2.out" || fail "the keeper did not take SIGHUP"
grep -qF "ИНФО  Хранилище.Хранилище.закрыть(): БД закрыта" "$T/c2.out" || fail "the store was not closed"
ok "SIGHUP: a clean stop, status 0, the store closed"
# Started ignoring SIGHUP (nohup): it stays ignored.
(trap '' HUP; cd "$d" && exec "$SERVER") > "$T/c3.out" 2> "$T/c3.err" &
SERVER_PID=$!
PIDS+=($SERVER_PID)
for _ in $(seq 100); do curl -s -o /dev/null "$W/api/uptime" && break; sleep 0.1; done
kill -HUP $SERVER_PID; sleep 0.3
kill -0 $SERVER_PID 2>/dev/null || fail "a server started under nohup stopped on SIGHUP"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
ok "a server started ignoring SIGHUP (nohup) keeps ignoring it"
echo "reliability: all passed"
