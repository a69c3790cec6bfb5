#!/usr/bin/env bash
# A started bot keeps its hangar current; a hangar without the online line stops the server.
source "$(dirname "$0")/lib.sh"
export STAGE=local ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim '[{"login":"alpha","password":"pa"}]'
d=$(workdir w)
"$STORE" "$d/store" set /bots/list '1'
"$STORE" "$d/store" set /bots/1 '{"is_auto_run":true,"login":"alpha","password":"pa","number":1}'
sim /_sim/state -d '{"login":"alpha","gold":4321}' >/dev/null
start_server "$d" a
wait_for "$T/a.out" "ИНФО  Сервер.Сервер.Пуск()" 20 || fail "server did not start"
log=$T/sim/requests.jsonl
sleep 4   # four scaled minutes
n=$(grep -c '"path":"/angar"' "$log" || true)
[ "$n" -ge 4 ] || fail "only $n hangar fetches in four scaled minutes"
ok "the hangar is fetched at least once a (scaled) minute: $n fetches"
grep -q '"path":"/pimp/' "$log" || fail "no tank upgrade request"
grep -q '"path":"/buildings"' "$log" || fail "the base never read /buildings"
ok "tank parameters and the base run"

# Without the online line the whole server stops, with status 0.
sim /_sim/state -d '{"login":"alpha","online_line":false}' >/dev/null
wait_exit $SERVER_PID 10 || fail "server kept running without the online line"
[ "$ST" = 0 ] || fail "exit status $ST"
grep -qF "Kernel.CancelApp()" "$T/a.out" || fail "no cancel"
ok "a hangar page without the online line stops the server (status 0)"
echo "hangar: all passed"
