#!/usr/bin/env bash
# Every output asked for is written however the run ends: a normal end, the
# program's fatal message, a signal's safe stop, a second signal that ends it
# at once, a power cut (the screen at the moment of the cut), a failed
# expectation (3), a script used up (4), a heap too small (203), an image
# deleted under the run (6), the identification request, the demonstration.
# Each of --trace, --report, --screen-dump and --screenshot is there and
# whole: the trace's lines are JSON and end in a newline, the report names
# the run's exit code, the dump has 25 lines of 80 characters, the PNG ends
# in its IEND chunk.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}" "${SRC:?}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$KORVALIN_DISK" create "$work/small.img" --geometry 100/2/17 >/dev/null
"$KORVALIN_DISK" create "$work/odd.img" --profile odd-18 >/dev/null

# outputs DIR CODE: what is missing or not whole among DIR's outputs
outputs() {
  local d=$1 code=$2
  if [ -p "$d/trace" ]; then t="$d/trace.read"; else t="$d/trace"; fi
  # (a run that made no disk request and played no tone has an empty trace)
  [ -f "$t" ] && { [ ! -s "$t" ] || [ "$(tail -c 1 "$t" | od -An -tx1 | tr -d ' ')" = 0a ]; } &&
    jq -e . "$t" >/dev/null 2>&1 || echo "no whole trace"
  jq -e --argjson code "$code" '.exit_code == $code' "$d/report.json" >/dev/null 2>&1 || echo "no whole report"
  python3 -c 'import sys; l = open(sys.argv[1], encoding="utf-8").read().split("\n")
sys.exit(not (len(l) == 26 and l[25] == "" and all(len(r) == 80 for r in l[:25])))' "$d/last.txt" 2>/dev/null ||
    echo "no whole screen dump"
  [ "$(tail -c 8 "$d/last.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 49454e44ae426082 ] || echo "no whole screenshot"
}

# ending NAME CODE IMAGE [SCRIPT-TEXT | -] [ARGS...]: a run with all four
# outputs (what HOW says to do while it runs: see below); its verdict in
# $work/NAME/verdict
ending() {
  local name=$1 code=$2 image=$3 text=$4 d="$work/$1" rc=0 pid fd reader
  shift 4
  mkdir "$d"
  cp "$work/$image" "$d/c.img"
  printf '%b' "$text" | sed "s#SYNC#$d/sync#" >"$d/script"
  local how=${HOW:-none} script=(--script "$d/script")
  [ "$text" = - ] && script=()
  [ "$how" = at-once ] && { mkfifo "$d/trace"; exec {fd}<>"$d/trace"; }
  "$KORVALIN" "${script[@]}" --disk0 "$d/c.img" --help-dir "$SRC/data" --trace "$d/trace" \
    --report "$d/report.json" --screen-dump "$d/last.txt" --screenshot "$d/last.png" "$@" >"$d/out" 2>"$d/err" &
  pid=$!
  case $how in
    signal)  # a safe stop at the paced prompt
      for _ in $(seq 600); do [ -e "$d/sync" ] && break; sleep 0.05; done
      kill -TERM "$pid" ;;
    at-once)  # the machine waits for its trace; a second signal 2 s after the first
      sleep 1
      kill -TERM "$pid"
      sleep 2
      kill -INT "$pid"
      cat "$d/trace" >"$d/trace.read" {fd}>&- &
      reader=$!
      exec {fd}>&- ;;
    delete)  # the image goes while the run sits at its paced prompt
      for _ in $(seq 600); do [ -e "$d/sync" ] && break; sleep 0.05; done
      rm "$d/c.img" ;;
  esac
  wait "$pid" || rc=$?
  [ -z "${reader:-}" ] || wait "$reader" || true
  {
    [ "$rc" = "$code" ] || echo "exit code $rc, not $code"
    outputs "$d" "$code"
  } >"$d/verdict"
}

pids=() names=()
add() {
  ending "$@" &
  pids+=($!)
  names+=("$1")
}
add normal 0 small.img 'key Esc\n'
add fatal 0 odd.img 'key F3\nexpect Incompatible Sektorformat\n'
HOW=signal add signal 143 small.img 'expect Optimize Interleave\ndump SYNC\nsleep 600000\nkey Esc\n' --speed 1
HOW=at-once add at-once 143 small.img 'key F1\nexpect Interleave just adjusted.\nkey Esc\n'
add power-cut 9 small.img 'key F1\nexpect Interleave just adjusted.\nkey Esc\n' --power-fail-after 300
add expectation 3 small.img 'expect no such text on any screen\nkey Esc\n'
add used-up 4 small.img 'key F3\n'
add heap 203 small.img 'key Esc\n' --dos-memory 150
HOW=delete add image-gone 6 small.img 'expect Optimize Interleave\ndump SYNC\nsleep 3000\nkey Esc\n' --speed 1
add identify 0 small.img - VESKA
add demo 0 small.img - --demo
wait "${pids[@]}"

failed=0
for name in "${names[@]}"; do
  if [ -s "$work/$name/verdict" ]; then
    echo "FAIL $name: $(paste -sd ';' "$work/$name/verdict") ($(paste -sd '|' "$work/$name/err"))" >&2
    failed=1
  else
    echo "ok $name: every output written and whole"
  fi
done
[ "$failed" = 0 ] || exit 1
# The power cut's screen is the one at the moment of the cut, not the last
# one a program that went on would have shown.
grep -qF "FORMAT-ANALYSIS" "$work/power-cut/last.txt" || grep -qF "INTERLEAVE" "$work/power-cut/last.txt" ||
  fail "the power cut's screen dump is not the screen of its moment"
