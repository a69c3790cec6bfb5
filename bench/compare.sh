#!/usr/bin/env bash
# Side by side: bench/login.sh on several server binaries, taking turns ROUNDS times, so that
# the machine's load falls on each alike. Prints every run's figures and each binary's medians.
# Usage: [ROUNDS=3] [login.sh's variables] bench/compare.sh N SECONDS SCALE WARMUP BIN...
# Example: bench/compare.sh 1000 20 20 10 old/bin/zelvark-server build/bin/zelvark-server
set -euo pipefail
N=$1; SECS=$2; SCALE=$3; WARMUP=$4; shift 4
ROUNDS=${ROUNDS:-3}
here=$(dirname "$0")
out=$(mktemp -d /tmp/zv-compare.XXXXXX)
for r in $(seq "$ROUNDS"); do
  i=0
  for bin in "$@"; do
    i=$((i + 1))
    SERVER_BIN=$bin bash "$here/login.sh" "$N" "$SECS" "$SCALE" "$WARMUP" > "$out/$i.$r.txt" 2>&1 ||
      { echo "run $r of $bin failed:"; tail -20 "$out/$i.$r.txt"; exit 1; }
    echo "== round $r, $bin"
    grep -E 'logged in|server CPU|game-sim CPU|pages read|system calls:|loop lag|resident|bare loop: (CPU|memory|system|pages)|server / bare' "$out/$i.$r.txt"
  done
done
# figure NAME FILE...: the number after NAME in each file's line, and their median.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
echo "== medians of $ROUNDS rounds: all logged in, CPU per game request (server, bare loop, their ratio), system calls per request, resident memory per bot, loop lag p99"
i=0
for bin in "$@"; do
  i=$((i + 1))
  f=("$out"/$i.*.txt)
  login=$(sed -n 's/.*all logged in after \([0-9]*\) ms/\1/p' "${f[@]}" | median)
  us=$(sed -n 's/^server CPU:.*, \([0-9]*\) us per game request/\1/p' "${f[@]}" | median)
  sim=$(sed -n 's/^game-sim CPU:.*, \([0-9]*\) us per request/\1/p' "${f[@]}" | median)
  sc=$(sed -n 's/^system calls: [0-9]*, \([0-9.]*\) per game request/\1/p' "${f[@]}" | median)
  rss=$(sed -n 's/.*kB in all, \([0-9]*\) kB per bot.*/\1/p' "${f[@]}" | median)
  lag=$(sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p' "${f[@]}" | median)
  bare=$(sed -n 's/^bare loop: CPU:.*, \([0-9]*\) us per request/\1/p' "${f[@]}" | median)
  bsc=$(sed -n 's/^bare loop: system calls: [0-9]*, \([0-9.]*\) per request/\1/p' "${f[@]}" | median)
  bmem=$(sed -n 's/^bare loop: memory: \([0-9.]*\) KB resident per session.*/\1/p' "${f[@]}" | median)
  ratio=$(sed -n 's/^server \/ bare loop: \([0-9.]*\) times.*/\1/p' "${f[@]}" | median)
  echo "$bin: login ${login} ms, ${us} us per request (bare loop ${bare:-?} us, ratio ${ratio:-?}; game-sim ${sim} us), ${sc:-?} syscalls per request (bare loop ${bsc:-?}), ${rss} kB per bot (bare loop ${bmem:-?} KB a session), lag p99 ${lag} ms"
done
rm -rf "$out"
