#!/usr/bin/env bash
# A farm moves between a LevelDB store and PostgreSQL with zv-store copy: 1,000 bots with their
# sessions and the server's own records go to PostgreSQL and back with every key and value
# equal; a copy into a store that already holds keys is refused and changes nothing.
source "$(dirname "$0")/lib.sh"
pg_start
mkdir -p "$T/a"
seed_bots "$T/a" 1000
{
  for i in $(seq 1000); do printf '/sessions/%d\t["JSESSIONID=%04X; Path=/; HttpOnly"]\n' "$i" "$i"; done
  printf 'server_stat\t{"count_start":3,"time_total":120000000000,"time_session":120000000000}\n'
  printf '/events/0000000000000001\t{"t":1,"text":"таб\tи юникод ü"}\n'
  printf '/x/empty\t\n'
} | "$STORE" "$T/a/store" load || fail "seeding the sessions"
"$STORE" "$T/a/store" dump > "$T/a.dump"
keys=$(wc -l < "$T/a.dump")
[ "$keys" = 2004 ] || fail "the seeded store holds $keys keys"

t0=$(date +%s.%N)
out=$("$STORE" copy "$T/a/store" "$PGURL") || fail "copy to PostgreSQL: $out"
t1=$(date +%s.%N)
[ "$out" = "copied 2004 keys" ] || fail "copy said: $out"
"$STORE" "$PGURL" dump > "$T/pg.dump"
cmp -s "$T/a.dump" "$T/pg.dump" || fail "PostgreSQL differs: $(diff "$T/a.dump" "$T/pg.dump" | head -5)"
[ "$(psql_ "SELECT count(*) FROM zv_kv")" = 2004 ] || fail "the table holds $(psql_ "SELECT count(*) FROM zv_kv") rows"
ok "1,000 bots to PostgreSQL: 2004 keys equal ($(printf '%.1f' "$(echo "$t1 - $t0" | bc)") s)"

out=$("$STORE" copy "$PGURL" "$T/b/store") || fail "copy back: $out"
"$STORE" "$T/b/store" dump > "$T/b.dump"
cmp -s "$T/a.dump" "$T/b.dump" || fail "the copy back differs: $(diff "$T/a.dump" "$T/b.dump" | head -5)"
ok "and back to LevelDB: every key and value equal"

# Into a store that holds keys: refused, nothing written.
"$STORE" "$T/b/store" set /bots/list 1
out=$("$STORE" copy "$PGURL" "$T/b/store" 2>&1) && fail "a copy into a store with keys went through: $out"
[[ $out == *"already holds"* ]] || fail "refusal: $out"
[ "$("$STORE" "$T/b/store" get /bots/list)" = 1 ] || fail "the refused copy wrote"
# A database out of reach is said so.
out=$("$STORE" "postgresql://zv@/zv?host=$T/nowhere" list 2>&1) && fail "an unreachable database answered"
[[ $out == *"недоступна"* ]] || fail "unreachable: $out"
ok "a copy into a store with keys and an unreachable database are refused with clear errors"
echo "store_copy: all passed"
