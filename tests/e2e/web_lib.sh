# Shared by the runs against the operator's web server; sourced after lib.sh.
# The operator's settings; STAGE=local puts the web server on the fixed port 18061, which the
# tests of other checkouts on this machine may hold for a while.
export STAGE=local ZELVARK_OPERATOR_LOGIN=opx ZELVARK_OPERATOR_PASSWORD=pw-e2e-123456 \
  ZELVARK_OPERATOR_CONTROL_WORD=word ZELVARK_SESSION_SECRET=s3cr3t-for-tests
W=http://127.0.0.1:18061

# holds_port: the server started last listens on 18061 (hex 468D).
holds_port() {
  local ino
  for ino in $(awk '$2 ~ /:468D$/ && $4 == "0A" {print $10}' /proc/net/tcp); do
    ls -l "/proc/$SERVER_PID/fd" 2>/dev/null | grep -qF "socket:[$ino]" && return 0
  done
  return 1
}
# start_web_server DIR NAME [SECONDS]: start_server until the server holds the port. While another
# process has it the server cannot bind it and stops at once; SECONDS bounds each start (20).
start_web_server() {
  local n=$(( ${3:-20} * 10 ))
  for _ in $(seq 60); do
    start_server "$1" "$2"
    for _ in $(seq "$n"); do holds_port && return 0; kill -0 "$SERVER_PID" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$SERVER_PID" 2>/dev/null && fail "server runs but does not listen on 18061"
    sleep 1
  done
  fail "port 18061 stayed taken by another process"
}
