#!/usr/bin/env bash
# A PostgreSQL 15 of the tests' own, from Debian's postgresql-15, in a directory of its own.
#   pg.sh start DIR   makes a cluster in DIR (a fresh one when DIR holds none), starts it with
#                     its unix socket in DIR and no TCP listener, and prints its address
#   pg.sh stop DIR    stops it (fast: the connections are cut)
#   pg.sh url DIR     prints the address again
# PostgreSQL refuses to run as root: as root the cluster belongs to the user nobody.
# PG_OPTS adds server options (a bench's own); PG_CPUS pins the server to those cores.
set -euo pipefail
PGBIN=${PGBIN:-/usr/lib/postgresql/15/bin}
cmd=$1 dir=$2
run() { if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi; }
url() { echo "postgresql://zv@/zv?host=$dir"; }
case $cmd in
start)
  mkdir -p "$dir"
  [ "$(id -u)" = 0 ] && chown nobody "$dir"
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    run "$PGBIN/initdb" -D "$dir/data" -U zv --auth=trust -N -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 \
      || { cat "$dir/initdb.log" >&2; exit 1; }
  fi
  # fsync off and a small footprint: a test's database, not a farm's.
  pin=()
  [ -n "${PG_CPUS:-}" ] && pin=(taskset -c "$PG_CPUS")
  run "${pin[@]}" "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 30 \
    -o "-k $dir -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c shared_buffers=32MB -c max_connections=100 ${PG_OPTS:-}" \
    start >/dev/null || { tail -n 20 "$dir/log" >&2; exit 1; }
  run "$PGBIN/psql" -h "$dir" -U zv -d postgres -qAtc "SELECT 1 FROM pg_database WHERE datname = 'zv'" | grep -q 1 \
    || run "$PGBIN/createdb" -h "$dir" -U zv zv
  url
  ;;
stop)
  run "$PGBIN/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 || true
  ;;
url) url ;;
*) echo "usage: pg.sh start|stop|url DIR" >&2; exit 2 ;;
esac
