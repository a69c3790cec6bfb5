#!/usr/bin/env bash
# The store under faults: kill -9 during concurrent adds, a damaged table file (bytes flipped,
# cut short, deleted), a full disk while running and at start. Every acknowledged bot stays.
# The full disk is a small tmpfs: the script runs itself in a private mount namespace so that
# the mount stays its own; where mounting is impossible that case is skipped, saying so.
if [ -z "${ZV_MOUNT_NS:-}" ] && [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  export ZV_MOUNT_NS=1
  exec unshare --mount --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/web_lib.sh"
CLIENTS="/usr/bin/python3 -u $ROOT/tests/e2e/reliability_clients.py"
export ZELVARK_TIME_SCALE=1
start_sim "$(bot_accounts 120)"
cookie() { sed -n 's/.*\tlogin\t\(.*\)$/login=\1/p' "$T/jar"; }
# bots_listed: the names of the server's bots, one a line.
bots_listed() { curl -s -b "$T/jar" "$W/list_bot/get" | /usr/bin/python3 -c 'import json,sys; [print(b["name"]) for b in json.load(sys.stdin)]'; }
# check_acked ACK_FILE: every acknowledged login is among the server's bots.
check_acked() {
  bots_listed > "$T/listed"
  local missing; missing=$(grep -vxFf "$T/listed" "$1" || true)
  [ -z "$missing" ] || fail "acknowledged but missing after the restart: $(echo $missing)"
}

# ---- kill -9 during concurrent adds ----
d=$(workdir k)
start_web_server "$d" k
operator_login
: > "$T/acked_k"
$CLIENTS adds 18061 "$(cookie)" "$T/acked_k" $(seq -f 'bot%g' 1 40) &
adder=$!
for _ in $(seq 500); do [ "$(wc -l < "$T/acked_k")" -ge 5 ] && break; sleep 0.01; done
kill -9 $SERVER_PID
wait $adder || true
wait_exit $SERVER_PID 5 || true
acked=$(wc -l < "$T/acked_k")
[ "$acked" -ge 5 ] || fail "only $acked adds were acknowledged before the kill"
start_web_server "$d" k2 60
check_acked "$T/acked_k"
echo "kill -9 after $acked acknowledged adds of 40 sent side by side: $(wc -l < "$T/listed") bots after the restart"
ok "kill -9 during concurrent adds: every acknowledged bot is there after the restart"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"

# seed30 DIR: a store with bot1..bot30 (not auto-run: the test reads the store, not the game) and
# enough filler records that the bots' records sit in a table file of several blocks.
seed30() {
  {
    printf '/bots/list\t%s\n' "$(seq -s ';' 1 30)"
    for i in $(seq 30); do printf '/bots/%d\t{"login":"bot%d","password":"pw%d","number":%d}\n' "$i" "$i" "$i" "$i"; done
    for i in $(seq 1 400); do printf '/x/%04d\tfiller-value-number-%d-%s\n' "$i" "$i" "$(head -c 60 /dev/urandom | od -An -tx1 | tr -d ' \n')"; done
  } | "$STORE" "$1/store" load || fail "seeding the store"
  "$STORE" "$1/store" list > /dev/null  # the log goes into a table
}
farm_store() { curl -s -b "$T/jar" "$W/api/farm" | /usr/bin/python3 -c 'import json,sys; s=json.load(sys.stdin)["store"]; print(s["state"], len(s["botsGone"]))'; }

# ---- a damaged table file: bytes flipped, cut short, deleted ----
for how in flipped truncated deleted; do
  d=$(workdir "t-$how")
  seed30 "$d"
  table=$(ls "$d"/store/*.ldb | head -1)
  [ -n "$table" ] || fail "no table file"
  case $how in
    flipped) printf '\xa5\xa5\xa5\xa5\xa5\xa5' | dd of="$table" bs=1 seek=64 conv=notrunc 2>/dev/null ;;
    truncated) truncate -s $(( $(stat -c %s "$table") / 2 )) "$table" ;;
    deleted) rm -f "$table" ;;
  esac
  start_web_server "$d" "t-$how"
  operator_login
  n=$(bots_listed | wc -l)
  [ "$n" = 30 ] || fail "$how table: $n of 30 bots after the start"
  read -r state gone <<< "$(farm_store)"
  [ "$state" = repaired ] || fail "$how table: store state $state"
  page=$(curl -s -b "$T/jar" "$W/gui/list_bot")
  grep -qF "Хранилище было повреждено и восстановлено" <<< "$page" || fail "$how table: no banner on the list page: $(head -c 600 <<< "$page")"
  curl -s -b "$T/jar" "$W/api/events?kind=store" | grep -qF "повреждено и восстановлено" || fail "$how table: no event"
  ls -d "$d"/store/lost/до-починки-* > /dev/null 2>&1 || fail "$how table: no copy of the files before the repair"
  echo "  $how table: 30 of 30 bots, store $state, $(ls "$d/store/lost" | tr '\n' ' ')"
  # Read by the operator: the banner goes, also after a restart.
  curl -s -b "$T/jar" -o /dev/null -X POST "$W/api/store/repair_read"
  [ "$(farm_store)" = "ok 0" ] || fail "$how table: the report stays after it was read"
  kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
  # The records the damage did not reach are there: the table's last block when its start was
  # damaged, its first when its end was cut.
  case $how in
    flipped) good=0400 ;; truncated) good=0001 ;; *) good= ;;
  esac
  [ -z "$good" ] || [ "$("$STORE" "$d/store" get "/x/$good" | cut -d- -f1-4)" = "filler-value-number-$((10#$good))" ] || fail "$how table: a good filler was lost"
done
ok "a damaged table (flipped, cut short, deleted): every bot is there, the repair is reported on /api/farm, the list page and the events"

# ---- a full disk ----
disk=$T/disk
mkdir -p "$disk"
if ! mount -t tmpfs -o size=4m,mode=0700 tmpfs "$disk" 2>/dev/null; then
  echo "SKIP - the full-disk case: no tmpfs can be mounted here (needs root and a mount namespace)"
  echo "store faults: all passed (full disk skipped)"
  exit 0
fi
trap 'cleanup; umount -l "$disk" 2>/dev/null || true' EXIT
d=$disk/w
mkdir -p "$d"
ln -s "$ROOT/web" "$d/web"
start_web_server "$d" f
operator_login
for i in $(seq 41 50); do
  r=$(curl -s -b "$T/jar" -d "login=bot$i&pass=pw$i&is_auto=true" "$W/list_bot/add")
  [ -z "$r" ] || fail "add of bot$i: $r"
done
health() { curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:29081/healthz; }
fill() { dd if=/dev/zero of="$disk/fill" bs=4k 2>/dev/null || true; }
# Filled while running: the server goes on (its statistics write every second).
fill
for _ in $(seq 100); do [ "$(health)" = 503 ] && break; sleep 0.1; done
[ "$(health)" = 503 ] || fail "healthz with the disk full: $(health)"
kill -0 $SERVER_PID || fail "the server ended on the full disk"
[ "$(bots_listed | wc -l)" = 10 ] || fail "the list on the full disk"
[ "$(farm_store | cut -d' ' -f1)" = full ] || fail "store state on the full disk: $(farm_store)"
r=$(curl -s -b "$T/jar" -d "login=bot51&pass=pw51&is_auto=true" "$W/list_bot/add")
echo "$r" | grep -qF 'хранилище не принимает записи' || fail "an add on the full disk: $r"
curl -s http://127.0.0.1:29081/healthz | sed 's/^/  healthz: /'
sleep 2
rm -f "$disk/fill"
t0=$(date +%s)
for _ in $(seq 150); do [ "$(health)" = 200 ] && break; sleep 0.1; done
[ "$(health)" = 200 ] || fail "healthz 15 s after the space came back: $(health)"
echo "  writable again $(( $(date +%s) - t0 )) s after the space came back"
[ "$(farm_store | cut -d' ' -f1)" = ok ] || fail "store state after the space came back: $(farm_store)"
# Two starts on the full disk: each runs, reads every bot, changes no file.
fill
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
for k in 1 2; do
  start_web_server "$d" "f$k" 60
  [ "$(bots_listed | wc -l)" = 10 ] || fail "start $k on the full disk: $(bots_listed | wc -l) bots"
  [ "$(health)" = 503 ] || fail "start $k on the full disk: healthz $(health)"
  grep -qF "починить" "$T/f$k.out" && fail "start $k on the full disk ran a repair"
  kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
  [ "$ST" = 0 ] || fail "start $k on the full disk ended with $ST"
done
rm -f "$disk/fill"
start_web_server "$d" f3 60
[ "$(bots_listed | sort -V | tr '\n' ' ')" = "$(seq -f 'bot%g' 41 50 | tr '\n' ' ')" ] || fail "after the full disk: $(bots_listed | tr '\n' ' ')"
[ "$(health)" = 200 ] || fail "healthz after the full disk: $(health)"
ok "a full disk: the server plays on, /healthz 503 and 200 again once there is room; starts on the full disk run read-only; then every bot is there"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
umount "$disk"
echo "store faults: all passed"
