# Real proxies for the whole-process tests, on loopback: tinyproxy (HTTP CONNECT with basic
# authentication) and microsocks (SOCKS5 with a user and a password). Each leaves towards the
# game from an address of its own (127.0.0.N), so game-sim's log tells which way a request came.
# Sourced after lib.sh.

# free_port: a TCP port of loopback that nobody listens on now.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# start_tinyproxy NAME PORT USER PASSWORD BIND: tinyproxy on 127.0.0.1:PORT; its log is $T/NAME.log.
# Sets NAME_PID.
start_tinyproxy() {
  local name=$1
  cat > "$T/$name.conf" <<EOF
Port $2
Listen 127.0.0.1
Bind $5
Timeout 60
MaxClients 200
LogLevel Connect
LogFile "$T/$name.log"
PidFile "$T/$name.pid"
BasicAuth $3 $4
DisableViaHeader Yes
EOF
  tinyproxy -d -c "$T/$name.conf" > "$T/$name.out" 2>&1 &
  PIDS+=($!)
  printf -v "${name}_PID" %s $!
  wait_port "$2" || fail "tinyproxy $name did not listen on $2"
}

# start_microsocks NAME PORT USER PASSWORD BIND: microsocks on 127.0.0.1:PORT; its log (one line
# a connection it made) is $T/NAME.log. Sets NAME_PID.
start_microsocks() {
  local name=$1
  microsocks -i 127.0.0.1 -p "$2" -u "$3" -P "$4" -b "$5" >> "$T/$name.log" 2>&1 &
  PIDS+=($!)
  printf -v "${name}_PID" %s $!
  wait_port "$2" || fail "microsocks $name did not listen on $2"
}

# stop_proxy NAME: ends the proxy NAME and waits until it is gone.
stop_proxy() {
  local v="${1}_PID"
  kill "${!v}" 2>/dev/null || true
  wait "${!v}" 2>/dev/null || true
}

# wait_port PORT: until something listens on 127.0.0.1:PORT (5 s).
wait_port() {
  for _ in $(seq 50); do
    python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2)' "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
