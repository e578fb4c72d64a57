#!/usr/bin/env bash
# Every stop signal at every stage of a paced run reaches a safe point: the
# format test, the interleave analysis, the adjustment, its open break dialog
# and the idle prompt with a long `sleep` still to come, each in a script run
# at --speed 0.2 … 2 (so that the stage lasts many seconds of wall time), and
# the demonstration and the window paced the same way. Each stop ends with
# 128 + the signal's number and its one line, writes its report and screen
# dump, and keeps every sector: every held track written back, the analysis's
# test area restored, the format test's five tracks flushed (the exports are
# compared with cmp). The rows run at the same time.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}" "${SRC:?}"
source "$SRC/tests/e2e/xvfb_helpers.bash"  # $work, fail, cleanup, an X display of its own

"$KORVALIN_DISK" create "$work/fresh.img" --geometry 100/2/17 >/dev/null
"$KORVALIN_DISK" export "$work/fresh.img" "$work/before.raw"

# The scripts of the stages. SYNC is a dump the script writes at the wait
# right before the stage begins (or at the wait the stage is); the signal
# goes DELAY seconds after it appears.
script_of() {
  case $1 in
    format) printf 'dump SYNC\nkey F3\nexpect TYPE MFM-1:1\nkey Esc\n' ;;
    analysis) printf 'dump SYNC\nkey F2\nexpect Analysis ready\nkey Esc\n' ;;
    adjust) printf 'dump SYNC\nkey F4\ntype 5\nkey F2\nexpect Interleave just adjusted.\nkey Esc\n' ;;
    dialog) printf 'key F4\ntype 5\nkey F2\ninterrupt 3000 Space\nexpect Illegal interrupt support, really?\ndump SYNC\nsleep 600000\nkey F5\n' ;;
    prompt) printf 'expect Optimize Interleave\ndump SYNC\nsleep 600000\nkey Esc\n' ;;
  esac
}
said_of() {
  case $1 in
    format) echo "the format test ended and its five tracks were written back" ;;
    analysis) echo "the interleave analysis stopped, its test area reformatted to interleave [0-9]+ and every track written back" ;;
    adjust | dialog) echo "the adjustment to interleave 5 stopped after cylinder [0-9]+ head [0-9] \(track [0-9]+ of 200\), every held track written back" ;;
    prompt) echo "no disk operation was under way" ;;
  esac
}

# row SIGNAL STAGE SPEED DELAY: one script run, its findings in $work/SIGNAL-STAGE/verdict
row() {
  local sig=$1 stage=$2 speed=$3 delay=$4 d="$work/$1-$2" rc=0 pid
  mkdir "$d"
  cp "$work/fresh.img" "$d/c.img"
  script_of "$stage" | sed "s#SYNC#$d/sync#" >"$d/script"
  "$KORVALIN" --script "$d/script" --speed "$speed" --disk0 "$d/c.img" --help-dir "$SRC/data" \
    --report "$d/report.json" --screen-dump "$d/last.txt" >/dev/null 2>"$d/err" &
  pid=$!
  for _ in $(seq 600); do [ -e "$d/sync" ] && break; sleep 0.05; done
  sleep "$delay"
  kill "-$sig" "$pid"
  wait "$pid" || rc=$?
  {
    [ -e "$d/sync" ] || echo "the stage was never reached"
    [ "$rc" = $((128 + $(kill -l "$sig"))) ] || echo "exit code $rc"
    [ "$(wc -l <"$d/err")" = 1 ] || echo "standard error is not one line"
    grep -Eq "^korvalin: SIG$sig: $(said_of "$stage"); no data was lost$" "$d/err" || echo "not the stage's line"
    jq -e --argjson code $((128 + $(kill -l "$sig"))) '.exit_code == $code' "$d/report.json" >/dev/null 2>&1 ||
      echo "no report of the stop"
    [ -f "$d/last.txt" ] && [ "$(wc -l <"$d/last.txt")" = 25 ] || echo "no screen dump"
    "$KORVALIN_DISK" export "$d/c.img" "$d/after.raw" 2>/dev/null && cmp -s "$work/before.raw" "$d/after.raw" ||
      echo "the disk's data changed"
    "$KORVALIN_DISK" layout "$d/c.img" --json | jq -e '[.tracks[] | select(.interleave == null)] | length == 0' \
      >/dev/null || echo "a track has a broken sector order"
  } >"$d/verdict"
}

# signal, stage, speed, seconds after the stage's start; the format test
# fills, formats, counts and flushes over 1.2 s of emulated time (6 s at
# 0.2), the analysis takes 95 s, the adjustment to 5 about 60 s.
rows=() row_pids=()
while read -r sig stage speed delay; do
  row "$sig" "$stage" "$speed" "$delay" &
  row_pids+=($!)
  rows+=("$sig-$stage")
done <<'ROWS'
TERM format 0.2 4
HUP format 0.2 4
INT format 0.2 4
QUIT format 0.2 4
TERM analysis 1 8
HUP analysis 2 5
INT analysis 1 8
QUIT analysis 2 5
TERM adjust 2 5
HUP adjust 1 6
INT adjust 2 5
QUIT adjust 1 6
TERM dialog 2 0.5
HUP dialog 1 0.5
INT dialog 2 0.5
QUIT dialog 1 0.5
TERM prompt 1 0.5
HUP prompt 2 0.5
INT prompt 1 0.5
QUIT prompt 2 0.5
ROWS

# The demonstration at --speed 2, SIGINT in its analysis: the chain stops at
# its safe point, the scratch copy kept every sector, the original untouched.
cp "$work/fresh.img" "$work/demo.img"
demo_rc=0
"$KORVALIN" --demo --speed 2 --disk0 "$work/demo.img" --help-dir "$SRC/data" >"$work/demo.out" 2>"$work/demo.err" &
demo=$!

# The window at --speed 1, SIGTERM in the analysis.
cp "$work/fresh.img" "$work/window.img"
"$KORVALIN" --window --scale 1 --speed 1 --disk0 "$work/window.img" --help-dir "$SRC/data" \
  >/dev/null 2>"$work/window.err" &
kpid=$!
wid=$(timeout 60 xdotool search --sync --name '^KORVALIN' 2>/dev/null | head -1) || true
[ -n "$wid" ] || { cat "$work/window.err" >&2; fail "no window appeared within 60 s"; }
sleep 0.5
xdotool key --window "$wid" F2
sleep 8
kill -INT "$demo"
kill -TERM "$kpid"
wait "$demo" || demo_rc=$?
window_rc=0
wait "$kpid" || window_rc=$?
kpid=""
wait "${row_pids[@]}"

failed=0
for r in "${rows[@]}"; do
  if [ -s "$work/$r/verdict" ]; then
    echo "FAIL SIG${r/-/ during the } stage: $(paste -sd ';' "$work/$r/verdict") ($(cat "$work/$r/err"))" >&2
    failed=1
  else
    echo "ok SIG${r/-/ during the } stage: $(cut -d: -f3- "$work/$r/err")"
  fi
done
[ "$failed" = 0 ] || exit 1

[ "$demo_rc" = 130 ] || { cat "$work/demo.err" >&2; fail "the demonstration: exit $demo_rc, not 130"; }
grep -Eq "^korvalin: SIGINT: the interleave analysis stopped, .*; no data was lost$" "$work/demo.err" ||
  { cat "$work/demo.err" >&2; fail "the demonstration's stop was not the analysis's safe stop"; }
grep -qF "Data: all 3400 sectors kept, but the chain did not end normally (exit code 130)." "$work/demo.out" ||
  fail "the demonstration: $(grep '^Data' "$work/demo.out")"
cmp -s "$work/fresh.img" "$work/demo.img" || fail "the demonstration changed the disk it copied"
echo "ok SIGINT during the paced demonstration's analysis: $(cut -d: -f3- "$work/demo.err")"

[ "$window_rc" = 143 ] || { cat "$work/window.err" >&2; fail "the window: exit $window_rc, not 143"; }
grep -Eq "^korvalin: SIGTERM: the interleave analysis stopped, .*; no data was lost$" "$work/window.err" ||
  { cat "$work/window.err" >&2; fail "the window's stop was not the analysis's safe stop"; }
"$KORVALIN_DISK" export "$work/window.img" "$work/window.raw"
cmp -s "$work/before.raw" "$work/window.raw" || fail "the window's stop lost data"
echo "ok SIGTERM during the paced window's analysis: $(cut -d: -f3- "$work/window.err")"
