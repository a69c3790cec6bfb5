#!/usr/bin/env bash
# Game pages that would hurt the server: ten 100 MB pages, a redirect to plain HTTP and a
# redirect loop are each one failed fetch; memory stays bounded, the session cookie never goes
# out in clear, and the bot goes on.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
export ZELVARK_TIME_SCALE=60
SIM_ARGS="--time-scale 60" start_sim '[{"login":"alpha","password":"pa"}]'
d=$(workdir w)
"$STORE" "$d/store" set /bots/list 1
"$STORE" "$d/store" set /bots/1 '{"is_auto_run":true,"login":"alpha","password":"pa","number":1}'
log=$T/sim/requests.jsonl
start_web_server "$d" a
operator_login
health() { curl -s -b "$T/jar" $W/api/bot/1/health; }
rss() { awk '/VmRSS/ {print $2}' /proc/$SERVER_PID/status; }
faults() { grep -cF "\"fault\":\"$1\"" "$log" || true; }
wait_playing() {
  for _ in $(seq 100); do [[ $(health) == *'"health":"playing"'* ]] && return 0; sleep 0.1; done
  fail "the bot does not play: $(health)"
}
wait_playing
rss0=$(rss)

sim /_sim/fault -d '{"path":"/angar","kind":"huge","size_mb":100,"count":10}' >/dev/null
for _ in $(seq 300); do [ "$(faults huge)" -ge 10 ] && break; sleep 0.1; done
[ "$(faults huge)" -ge 10 ] || fail "only $(faults huge) huge pages were asked for"
h=$(health)
[[ $h == *"larger than 8388608 bytes"* ]] || fail "no size error: $h"
grow=$(( $(rss) - rss0 ))
[ "$grow" -lt 65536 ] || fail "ten 100 MB pages grew the server by $grow kB"
wait_playing
ok "ten 100 MB pages: each a failed fetch, the server grew by $grow kB, the bot goes on"

sim /_sim/fault -d '{"path":"/angar","kind":"redirect_http","count":3}' >/dev/null
for _ in $(seq 100); do [ "$(faults redirect_http)" -ge 3 ] && break; sleep 0.1; done
[ "$(faults redirect_http)" -ge 3 ] || fail "the redirect to plain HTTP was not asked for"
sleep 0.5
grep -qF '"scheme":"http"' "$log" && fail "a request went to the plain-HTTP port"
[[ $(health) == *'"lastError":"ВебВоркер.Получ(): при выполнении GET-запроса'* ]] || fail "no failed fetch: $(health)"
wait_playing
ok "a redirect to plain HTTP is not followed: no request, no cookie in clear"

sim /_sim/fault -d '{"path":"/angar","kind":"redirect_loop","count":11}' >/dev/null
for _ in $(seq 100); do [ "$(faults redirect_loop)" -ge 11 ] && break; sleep 0.1; done
sleep 0.3
[[ $(health) == *"stopped after 10 redirects"* ]] || fail "the loop was no failed fetch: $(health)"
wait_playing
kill -0 $SERVER_PID || fail "the server died"
ok "a redirect loop is one failed fetch of 11 requests; the bot goes on"
echo "fetch faults: all passed"
