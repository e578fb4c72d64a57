#!/usr/bin/env bash
# Once a stop has begun, further signals change nothing: a run stopped by
# SIGHUP and then showered with SIGTERMs for half a second, through its
# stop and the writing of its outputs, ends with 129 every time, with its
# one line, and with every output whole: the trace (each line JSON), the
# report (exit code 129), the screen dump and the screenshot. Thirty runs,
# ten at a time.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}" "${SRC:?}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$KORVALIN_DISK" create "$work/fresh.img" --geometry 100/2/17 >/dev/null
"$KORVALIN_DISK" export "$work/fresh.img" "$work/before.raw"

# run N: F3 at full speed, then the prompt paced with a long sleep still to
# come; the signals once the screen dump of the prompt is there
run() {
  local d="$work/$1" pid rc=0 until
  mkdir "$d"
  cp "$work/fresh.img" "$d/c.img"
  printf 'key F3\nexpect TYPE MFM-1:1\ndump %s\nsleep 600000\nkey Esc\n' "$d/sync" >"$d/script"
  "$KORVALIN" --script "$d/script" --speed 1 --disk0 "$d/c.img" --help-dir "$SRC/data" --trace "$d/trace" \
    --report "$d/report.json" --screen-dump "$d/last.txt" --screenshot "$d/last.png" >/dev/null 2>"$d/err" &
  pid=$!
  for _ in $(seq 600); do [ -e "$d/sync" ] && break; sleep 0.05; done
  kill -HUP "$pid"
  until=$((SECONDS + 1))
  while [ "$SECONDS" -lt "$until" ]; do
    for _ in $(seq 200); do kill -TERM "$pid" 2>/dev/null || break 2; done
  done
  wait "$pid" || rc=$?
  {
    [ "$rc" = 129 ] || echo "exit code $rc"
    [ "$(cat "$d/err")" = "korvalin: SIGHUP: no disk operation was under way; no data was lost" ] ||
      echo "standard error: $(paste -sd '|' "$d/err")"
    jq -e '.exit_code == 129' "$d/report.json" >/dev/null 2>&1 || echo "no whole report"
    [ -s "$d/trace" ] && [ "$(tail -c 1 "$d/trace" | od -An -c | tr -d ' ')" = '\n' ] &&
      jq -e . "$d/trace" >/dev/null 2>&1 || echo "no whole trace"
    [ -f "$d/last.txt" ] && [ "$(wc -l <"$d/last.txt")" = 25 ] || echo "no screen dump"
    [ "$(head -c 8 "$d/last.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || echo "no screenshot"
    "$KORVALIN_DISK" export "$d/c.img" "$d/after.raw" 2>/dev/null && cmp -s "$work/before.raw" "$d/after.raw" ||
      echo "the disk's data changed"
  } >"$d/verdict"
}

for batch in 0 1 2; do
  pids=()
  for n in $(seq $((batch * 10 + 1)) $((batch * 10 + 10))); do
    run "$n" &
    pids+=($!)
  done
  wait "${pids[@]}"
done

failed=0
for n in $(seq 30); do
  if [ -s "$work/$n/verdict" ]; then
    echo "FAIL run $n: $(paste -sd ';' "$work/$n/verdict")" >&2
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
echo "ok 30 runs stopped by SIGHUP under a shower of SIGTERMs: exit 129 each time, every output whole"
