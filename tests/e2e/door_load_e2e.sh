#!/usr/bin/env bash
# The right password always gets in and one client cannot take the console: 20,000 wrong logins
# from 2,000 addresses while the operator logs in from another, and 5,000 idle connections from
# one address while the operator on another is answered.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
CLIENTS="/usr/bin/python3 -u $ROOT/tests/e2e/reliability_clients.py"
unset ZELVARK_GAME_ORIGIN ZELVARK_GAME_CA_FILE || true
export ZELVARK_TIME_SCALE=1
start_web_server "$(workdir w)" a
r=$($CLIENTS guessers 18061 2000 10 "$ZELVARK_OPERATOR_LOGIN" "$ZELVARK_OPERATOR_PASSWORD" "$ZELVARK_OPERATOR_CONTROL_WORD") \
  || fail "guessing from many addresses: $r"
echo "$r"
grep -qF "неудачных входов со всех адресов: каждый адрес после неудачи ждёт" "$T/a.out" || fail "no warning of the guessing"
ok "20,000 wrong logins from 2,000 addresses: the operator's right password gets in within 3 s, never answered as wrong"
r=$($CLIENTS hog 18061 5000) || fail "one address holding connections: $r"
echo "$r"
grep -qF "адрес 127.0.0.20 держит" "$T/a.out" || fail "no warning of the address past its share"
ok "5,000 idle connections from one address: the operator on another is answered within a second"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
echo "door_load: all passed"
