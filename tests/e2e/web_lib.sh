# Shared by the runs against the operator's web server; sourced after lib.sh.
# The operator's settings; STAGE=local puts the web server on port 18061.
export STAGE=local ZELVARK_OPERATOR_LOGIN=opx ZELVARK_OPERATOR_PASSWORD=pw-e2e-123456 \
  ZELVARK_OPERATOR_CONTROL_WORD=word ZELVARK_SESSION_SECRET=s3cr3t-for-tests
W=http://127.0.0.1:18061

# start_web_server DIR NAME [SECONDS]: start_server, then waits until the web server answers
# (it listens once every stored bot has logged in); SECONDS bounds the wait (20).
start_web_server() {
  start_server "$1" "$2"
  local n=$(( ${3:-20} * 10 ))
  for _ in $(seq "$n"); do
    curl -s -o /dev/null "$W/api/uptime" && grep -qF 'порт="18061"' "$T/$2.out" && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || fail "the server ended at start"
    sleep 0.1
  done
  fail "the web server did not answer"
}
# alerts_to_sim: the operator's alerts go to game-sim's webhook receiver, over HTTPS checked
# against its CA (after start_sim).
alerts_to_sim() { export ZELVARK_ALERT_WEBHOOK=https://127.0.0.1:$SIM_PORT/_sim/hook ZELVARK_ALERT_CA_FILE=$SIM_CA; }
# operator_login: the operator's login cookie into $T/jar.
operator_login() {
  curl -s -c "$T/jar" -o /dev/null --data-urlencode "login=$ZELVARK_OPERATOR_LOGIN" \
    --data-urlencode "password=$ZELVARK_OPERATOR_PASSWORD" \
    --data-urlencode "control_word=$ZELVARK_OPERATOR_CONTROL_WORD" "$W/api/login"
  grep -q 'login' "$T/jar" || fail "no login cookie"
}
# start_demo: game-sim with the demo account and the server in $T/w, both at time scale 60.
start_demo() {
  export ZELVARK_TIME_SCALE=60
  SIM_ARGS="--time-scale 60" start_sim '[{"login":"demo","password":"demo-password"}]'
  start_web_server "$(workdir w)" a
}
