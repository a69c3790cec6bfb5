# Reading game-sim's request log while a test runs; sourced after lib.sh, once start_sim ran.
LOG=$T/sim/requests.jsonl
# The log's requests as "LINE TAB T TAB PATH"; control requests have the path "#control".
reqs() { jq -r '[input_line_number, .t, (if .control then "#control" else .path end)] | @tsv' "$LOG"; }
# after LINE REGEX [SECONDS]: waits for the first request after log line LINE whose path
# matches REGEX; sets AT (its line), AT_T (its time) and AT_PATH.
after() {
  local r
  for _ in $(seq $(( ${3:-10} * 10 ))); do
    r=$(reqs | awk -F'\t' -v from="$1" -v re="$2" '$1 > from && $3 ~ re { print; exit }')
    if [ -n "$r" ]; then IFS=$'\t' read -r AT AT_T AT_PATH <<< "$r"; return 0; fi
    sleep 0.1
  done
  return 1
}
# between A B REGEX [COLUMNS]: the paths (or the given awk columns) of the requests between log
# lines A and B that match REGEX.
between() { reqs | awk -F'\t' -v a="$1" -v b="$2" -v re="$3" '$1 > a && $1 < b && $3 ~ re { print '"${4:-\$3}"' }'; }
# kinds A B FILTER PART: the part of PART that each request between lines A and B that matches
# FILTER matches, in order.
kinds() { between "$1" "$2" "$3" | { grep -oE "$4" || true; } | paste -sd' ' -; }
last_line() { wc -l < "$LOG"; }
# Control requests land in the log too: their lines mark the phases of the test. game-sim writes
# a control's line before it answers, so the last control line is this one, and the bot's
# requests logged after it came after it (counting the lines after the answer could include some).
control() {
  sim /_sim/state -d "$1" >/dev/null
  MARK=$(grep -n '"control":true' "$LOG" | tail -n 1 | cut -d: -f1)
}
