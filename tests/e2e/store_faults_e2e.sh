#!/usr/bin/env bash
# The store under faults: kill -9 during concurrent adds, a damaged table file, a full disk
# during adds. After each restart every acknowledged bot is there.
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

# ---- a damaged table file ----
d=$(workdir t)
"$STORE" "$d/store" set /bots/list 1
"$STORE" "$d/store" set /bots/1 '{"login":"bot1","password":"pw1","number":1}'
for i in $(seq 1 40); do "$STORE" "$d/store" set "/x/$i" "filler-value-number-$i"; done
"$STORE" "$d/store" list > /dev/null  # the last write goes from the log into a table too
table=$(grep -la 'filler-value-number-20' "$d"/store/*.ldb | head -1)
[ -n "$table" ] || fail "no table holds the filler"
printf '\xa5\xa5\xa5\xa5\xa5\xa5\xa5\xa5' | dd of="$table" bs=1 seek=8 conv=notrunc 2>/dev/null
start_web_server "$d" t
grep -qF "ВНИМА Хранилище.Хранилище.открыть(): при проверке БД, ош=" "$T/t.out" || fail "the damage was not found at start"
grep -F "ВНИМА Хранилище.Хранилище.починить()" "$T/t.out" | sed 's/^/  /'
grep -qF "ВНИМА Хранилище.Хранилище.открыть(): БД восстановлена" "$T/t.out" || fail "no repair"
[ -f "$d/store/lost/$(basename "$table")" ] || fail "the damaged table was not kept aside: $(ls "$d/store/lost" 2>&1)"
bots_listed | grep -qx bot1 || fail "bot1 is gone after the repair"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
for i in 19 21 40; do [ "$("$STORE" "$d/store" get "/x/$i")" = "filler-value-number-$i" ] || fail "good record /x/$i lost"; done
"$STORE" "$d/store" get /x/20 > /dev/null 2>&1 && fail "the damaged record came back unchecked"
ok "a damaged .ldb: repaired at start, the good records kept, the damaged file kept aside"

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
# Fill the file system, then give back two pages: the store fills them and then fails.
dd if=/dev/zero of="$disk/fill" bs=4k 2>/dev/null || true
truncate -s -8K "$disk/fill"
: > "$T/acked_f"
refused=""
for i in $(seq 41 120); do
  r=$(curl -s -b "$T/jar" -w '\n%{http_code}' -d "login=bot$i&pass=pw$i&is_auto=false" "$W/list_bot/add") || break
  body=$(echo "$r" | head -n -1); code=$(echo "$r" | tail -n 1)
  if [ "$code" = 200 ] && [ -z "$body" ]; then echo "bot$i" >> "$T/acked_f"; else refused=$body; break; fi
done
echo "full disk: $(wc -l < "$T/acked_f") adds acknowledged, then: ${refused:-the server stopped}"
[ -n "$refused" ] || grep -q "ош=" "$T/f.out" || fail "the disk never filled"
if [ -n "$refused" ]; then
  echo "$refused" | grep -qF '"error":"СервВеб.постБотНов(): при создании бота' || fail "the refused add has no clear error: $refused"
fi
kill -TERM $SERVER_PID 2>/dev/null || true
wait_exit $SERVER_PID 10 || fail "no stop"
rm -f "$disk/fill"
start_web_server "$d" f2 60
check_acked "$T/acked_f"
grep -qF "оборван или повреждён" "$T/f2.out" && echo "  (the torn log tail of the failed write was logged at the restart)"
ok "a full disk: the add fails with an error, and after a restart every acknowledged bot is there"
kill -TERM $SERVER_PID; wait_exit $SERVER_PID 10 || fail "no stop"
umount "$disk"
echo "store faults: all passed"
