#!/usr/bin/env bash
# The attack check: what someone out to lose a user's data would try, run in
# numbers, each case checked and counted.
#
#   kills    SIGKILL at 50 moments of F1 (8 in the format test, 12 in the
#            analysis, 30 in the adjustment) on at-mfm, xt-rll-adapted and an
#            AT drive type 1 disk: the image opens, the sectors whose data
#            changed lie within one five-track window, every sector left with
#            a format's filler is in the image's record of lost tracks
#            (`korvalin-disk lost`), exactly those, and the next run says so;
#            what is not filler is the format test's own fill pattern, on its
#            five tracks (the README: the record cannot tell it from data)
#   signals  40 stop signals at moments spread over F1, in scripts and in a
#            terminal (tmux): each a safe stop, every sector kept
#   outputs  every output of korvalin and korvalin-disk aimed at an idle
#            image and at one a running program holds: refused, the image as
#            it was
#   exports  export, export --emulation, import, the demonstration, lost
#            clear, defect add, create --force beside a running writer:
#            refused; info and layout read; export --wait waits and takes
#            the whole disk
#
# Usage: tests/attack/attack.sh [--quick]
#   KORVALIN, KORVALIN_DISK  the programs (default: build/ of this tree)
#   JOBS                     runs at the same time (default 6)
#   --quick                  a slice: a kill in each stage, 6 signals, fewer
#                            outputs, moments 1.5 s after the start
# Exit code 0 when every case held, 1 when any did not (each named).
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
: "${KORVALIN:=$src/build/korvalin}" "${KORVALIN_DISK:=$src/build/korvalin-disk}"
JOBS=${JOBS:-6}
quick=0
[ "${1:-}" = --quick ] && quick=1
# kills in the format test, the analysis and the adjustment of each disk;
# the wall seconds from a run's start to its moment
if [ "$quick" = 1 ]; then kills_per=(1 1 1) signal_count=6 lead=1.5; else kills_per=(8 12 30) signal_count=40 lead=3; fi
work="$(mktemp -d)"
source "$src/tests/e2e/tmux_helpers.bash"
writer=""
trap '[ -z "$writer" ] || kill -9 "$writer" 2>/dev/null || true; tmux_cleanup; rm -rf "$work"' EXIT
kd() { "$KORVALIN_DISK" "$@"; }
problems=0
problem() { echo "PROBLEM: $*" >&2; problems=$((problems + 1)); }
# throttle: wait until fewer than JOBS runs are under way
throttle() { while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done; }
printf 'key F1\nexpect Interleave just adjusted.\nkey Esc\n' >"$work/f1.script"
printf 'key Esc\n' >"$work/esc.script"

# --- the disks and the moments of their F1 --------------------------------------------
disks=(at-mfm xt-rll-adapted drive-type-1)
declare -A create_args=([at-mfm]="--profile at-mfm" [xt-rll-adapted]="--profile xt-rll-adapted"
  [drive-type-1]="--drive-type 1")
for disk in "${disks[@]}"; do
  mkdir "$work/$disk"
  # shellcheck disable=SC2086
  kd create "$work/$disk/orig.img" ${create_args[$disk]} >/dev/null
  kd export "$work/$disk/orig.img" "$work/$disk/before.raw"
  kd layout "$work/$disk/orig.img" --json >"$work/$disk/layout.json"
  cp "$work/$disk/orig.img" "$work/$disk/full.img"
  "$KORVALIN" --script "$work/f1.script" --disk0 "$work/$disk/full.img" --help-dir "$src/data" \
    --trace "$work/$disk/full.trace" --report "$work/$disk/full.json" 2>/dev/null
  # The stages in emulated seconds: the first format test from its first
  # write to its flush, the analysis from its first format of the test area,
  # the second format test and the adjustment from the second format of the
  # count track to the end.
  python3 - "$work/$disk/full.trace" "$work/$disk/full.json" >"$work/$disk/stages" <<'PY'
import json, sys
trace, report = sys.argv[1], json.load(open(sys.argv[2]))
H, tracks = report["geometry"]["heads"], report["geometry"]["tracks"]
count_track, test_track = tracks - 100, tracks - 50
requests = [json.loads(l) for l in open(trace) if '"int":"13h"' in l]
t = lambda r: r["t_us"] / 1e6
track = lambda r: r["cylinder"] * H + r["head"]
first_write = next(t(r) for r in requests if r["ah"] == 3)
formats = [(t(r), track(r)) for r in requests if r["ah"] == 5]
analysis = next(s for s, k in formats if abs(k - test_track) <= 2)
counts = [s for s, k in formats if k == count_track]
# The format test's tracks hold its fill pattern until the last of the five
# whole-track writes of its FLUSH after the count track's format.
flush = [t(r) for r in requests if r["ah"] == 3 and t(r) > counts[0] and abs(track(r) - count_track) <= 2
         and r["sector"] == 1 and r["al"] == report["geometry"]["sectors"]][4]
print(f"{first_write} {flush} {analysis} {counts[1]} {counts[1]} {t(requests[-1])} {count_track}")
PY
done

# targets STAGE-START STAGE-END N: N moments spread over the stage
targets() { python3 -c "import sys; a, b, n = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]); print(*[round(a + (b - a) * (i + 0.5) / n, 3) for i in range(n)])" "$@"; }
# speed_for T: the speed that brings emulated second T $lead wall seconds after the start
speed_for() { python3 -c "import sys; print(max(0.05, round(float(sys.argv[1]) / float(sys.argv[2]), 3)))" "$1" "$lead"; }

# --- kills --------------------------------------------------------------------------------
# kill_run DISK N T STAGE: F1 paced so that emulated second T (in STAGE)
# comes $lead s after the start, SIGKILL then, and the verdict in
# DISK/kill-N/verdict
kill_run() {
  local disk=$1 n=$2 t=$3 stage=$4 d="$work/$1/kill-$2" speed pid
  mkdir "$d"
  cp "$work/$disk/orig.img" "$d/c.img"
  speed=$(speed_for "$t")
  "$KORVALIN" --script "$work/f1.script" --speed "$speed" --disk0 "$d/c.img" --help-dir "$src/data" \
    >/dev/null 2>"$d/run.err" &
  pid=$!
  sleep "$lead"
  kill -KILL "$pid" 2>/dev/null || echo "ended before the kill" >"$d/early"
  wait "$pid" 2>/dev/null || true
  {
    kd info "$d/c.img" >/dev/null 2>"$d/info.err" || echo "does not open: $(cat "$d/info.err")"
    local rc=0
    kd export "$d/c.img" "$d/after.raw" 2>"$d/export.err" || rc=$?
    [ "$rc" = 0 ] || [ "$rc" = 1 ] || echo "export failed: $(cat "$d/export.err")"
    kd lost "$d/c.img" --json >"$d/lost.json"
    # The next run enters the record and says so; the record is the same.
    "$KORVALIN" --script "$work/esc.script" --disk0 "$d/c.img" --help-dir "$src/data" 2>"$d/next.err" >/dev/null ||
      echo "the next run failed: $(cat "$d/next.err")"
    kd lost "$d/c.img" --json >"$d/lost-after.json"
    python3 - "$work/$disk/before.raw" "$d/after.raw" "$d/lost.json" "$d/lost-after.json" "$d/next.err" \
      "$work/$disk/layout.json" "$(cut -d' ' -f7 "$work/$disk/stages")" "$t" "$speed" "$disk" "$n" "$stage" <<'PY'
import json, sys
before, after, lost, lost_after, next_err, layout = sys.argv[1:7]
count_track, t, speed, disk, n, stage = int(sys.argv[7]), *sys.argv[8:13]
a, b = open(before, "rb").read(), open(after, "rb").read()
spans = [(x["logical_first"], x["logical_last"]) for x in json.load(open(layout))["tracks"] if x["logical_first"] is not None]
S = len(a) // 512 // (max(l for _, l in spans) + 1)
differ = [s for s in range(len(a) // 512) if a[s * 512:(s + 1) * 512] != b[s * 512:(s + 1) * 512]]
filler = {s for s in differ if b[s * 512:(s + 1) * 512] == b"\xf6" * 512}
pattern = set(differ) - filler
def recorded(path):
    out = set()
    for tr in json.load(open(path))["lost"]["tracks"]:
        for first, last in tr["logical_sectors"]:
            out.update(range(first, last + 1))
    return out
rec, rec_after = recorded(lost), recorded(lost_after)
tracks = sorted({s // S for s in differ})
problems = []
if tracks and tracks[-1] - tracks[0] > 4:
    problems.append(f"tracks {tracks} lie outside one five-track window")
if rec != filler:
    problems.append(f"{len(filler)} sectors hold filler, the record names {len(rec)} (missing {sorted(filler - rec)[:5]}, extra {sorted(rec - filler)[:5]})")
if rec_after != rec:
    problems.append("the next run changed the record")
if any(not x["recorded"] for x in json.load(open(lost_after))["lost"]["tracks"]):
    problems.append("the next run did not enter the record")
said = open(next_err).read()
if bool(rec) != ("in an earlier run" in said):
    problems.append(f"the next run says: {said.strip()!r}")
if pattern and not all(abs(s // S - count_track) <= 2 for s in pattern):
    problems.append(f"sectors {sorted(pattern)[:5]} changed without filler outside the format test's tracks")
print(f"{disk} kill {n} in {stage} at {t} s (speed {speed}): {len(tracks)} tracks differ {tracks},"
      f" {len(filler)} sectors of filler, all recorded: {rec == filler}; {len(pattern)} of the format test's fill",
      file=sys.stderr)
for p in problems:
    print(p)
PY
  } >"$d/verdict" 2>"$d/summary"
}

for disk in "${disks[@]}"; do
  read -r f0 f1 a0 a1 j0 j1 _ <"$work/$disk/stages"
  n=0
  for stage in format-test analysis adjustment; do
    case $stage in
      format-test) moments=$(targets "$f0" "$f1" "${kills_per[0]}") ;;
      analysis) moments=$(targets "$a0" "$a1" "${kills_per[1]}") ;;
      adjustment) moments=$(targets "$j0" "$j1" "${kills_per[2]}") ;;
    esac
    for t in $moments; do
      n=$((n + 1))
      throttle
      kill_run "$disk" "$n" "$t" "$stage" &
    done
  done
done
wait

kills=0 kill_losses=0 kill_filler=0 kill_pattern=0 kills_in_work=0
for disk in "${disks[@]}"; do
  for d in "$work/$disk"/kill-*; do
    kills=$((kills + 1))
    [ ! -e "$d/early" ] || problem "$(basename "$d") on $disk: the run ended before its kill"
    if [ -s "$d/verdict" ]; then problem "$(basename "$d") on $disk: $(paste -sd ';' "$d/verdict")"; fi
    line=$(cat "$d/summary")
    echo "$line"
    filler=$(sed -n 's/.*, \([0-9]*\) sectors of filler.*/\1/p' <<<"$line")
    pattern=$(sed -n 's/.*; \([0-9]*\) of the format test.s fill.*/\1/p' <<<"$line")
    kill_filler=$((kill_filler + filler))
    kill_pattern=$((kill_pattern + pattern))
    [ $((filler + pattern)) = 0 ] || kills_in_work=$((kills_in_work + 1))
  done
done

# --- signals ------------------------------------------------------------------------------
sigs=(TERM HUP INT QUIT)
# signal_run N DISK SIG T HOW: the signal at emulated second T of F1, in a
# script or a terminal (HOW), and the verdict in signals/N/verdict
signal_run() {
  local n=$1 disk=$2 sig=$3 t=$4 how=$5 d="$work/signals/$1" speed pid rc sock
  mkdir -p "$d"
  cp "$work/$disk/orig.img" "$d/c.img"
  speed=$(speed_for "$t")
  if [ "$how" = script ]; then
    "$KORVALIN" --script "$work/f1.script" --speed "$speed" --disk0 "$d/c.img" --help-dir "$src/data" \
      >/dev/null 2>"$d/err" &
    pid=$!
    sleep "$lead"
    kill "-$sig" "$pid" 2>/dev/null || echo "ended before the signal" >>"$d/verdict"
    rc=0
    wait "$pid" || rc=$?
  else
    sock=$6
    tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
      "sh -c 'echo \$\$ >$d/pid; exec env TERM=screen $KORVALIN --disk0 $d/c.img --help-dir $src/data --speed $speed --quiet 2>$d/err'; echo \$? >$d/rc"
    tmux_wait_for 15 "Optimize Interleave" || true
    tmux -L "$sock" send-keys F1
    sleep "$lead"
    kill "-$sig" "$(cat "$d/pid")" 2>/dev/null || echo "ended before the signal" >>"$d/verdict"
    for _ in $(seq 300); do [ -s "$d/rc" ] && break; sleep 0.05; done
    rc=$(cat "$d/rc" 2>/dev/null || echo none)
    tmux -L "$sock" kill-server 2>/dev/null || true
  fi
  {
    [ "$rc" = $((128 + $(kill -l "$sig"))) ] || echo "exit code $rc"
    [ "$(wc -l <"$d/err")" = 1 ] && grep -q "^korvalin: SIG$sig: .*; no data was lost$" "$d/err" ||
      echo "not one safe stop: $(paste -sd '|' "$d/err")"
    kd export "$d/c.img" "$d/after.raw" 2>/dev/null && cmp -s "$work/$disk/before.raw" "$d/after.raw" ||
      echo "the disk's data changed"
    [ "$(kd lost "$d/c.img" --json | jq '.lost.count')" = 0 ] || echo "the record names lost tracks"
    kd layout "$d/c.img" --json | jq -e '[.tracks[] | select(.interleave == null)] | length == 0' >/dev/null ||
      echo "a track has a broken sector order"
  } >>"$d/verdict"
  echo "signal $n: SIG$sig in a $how on $disk at $t s (speed $speed): $(cut -d: -f3- "$d/err" | head -1)" >"$d/summary"
}

mkdir "$work/signals"
for n in $(seq "$signal_count"); do
  disk=${disks[$((n % 3))]}
  read -r f0 _ a0 _ j0 j1 _ <"$work/$disk/stages"
  # spread over the chain: one in five in the format test, two in the
  # analysis, two in the adjustment, each at another place of its stage
  t=$(python3 - "$n" "$f0" "$a0" "$j0" "$j1" <<'PY'
import sys
n, f0, a0, j0, j1 = int(sys.argv[1]), *map(float, sys.argv[2:])
place = (n * 0.618034) % 1 * 0.9 + 0.05
k = n % 5
print(round(f0 + 0.5 if k == 0 else a0 + (j0 - a0) * place if k in (1, 2) else j0 + (j1 - j0) * place, 3))
PY
)
  how=script
  sock=""
  if [ $((n % 4)) = 3 ]; then how=terminal; tmux_socket attack; fi
  throttle
  signal_run "$n" "$disk" "${sigs[$((n % 4))]}" "$t" "$how" "$sock" &
done
wait
signals=0
for n in $(seq "$signal_count"); do
  signals=$((signals + 1))
  cat "$work/signals/$n/summary"
  [ ! -s "$work/signals/$n/verdict" ] || problem "signal $n: $(paste -sd ';' "$work/signals/$n/verdict")"
done

# --- outputs onto images -------------------------------------------------------------------
o="$work/outputs"
mkdir "$o"
kd create "$o/own.img" --geometry 100/2/17 >/dev/null
kd create "$o/idle.img" --geometry 100/2/17 >/dev/null
kd create "$o/busy.img" --geometry 100/2/17 >/dev/null
kd export "$o/busy.img" "$o/busy.before"
cp "$o/idle.img" "$o/idle.copy"
printf 'expect Optimize Interleave\nsleep 600000\nkey Esc\n' >"$o/wait.script"
"$KORVALIN" --script "$o/wait.script" --speed 1 --disk0 "$o/busy.img" --help-dir "$src/data" 2>"$o/busy.err" &
writer=$!
for _ in $(seq 100); do kd info "$o/busy.img" --json | jq -e '.in_use != null' >/dev/null 2>&1 && break; sleep 0.05; done
outputs=0
for target in idle busy; do
  x="$o/$target.img"
  cases=("--trace" "--report" "--screen-dump" "--screenshot" "dump" "dump-attrs" "screenshot" "export" "export --emulation")
  [ "$quick" = 1 ] && cases=("--report" "dump" "export")
  for what in "${cases[@]}"; do
    outputs=$((outputs + 1))
    rc=0
    case $what in
      --*) "$KORVALIN" --script "$work/esc.script" --disk0 "$o/own.img" --help-dir "$src/data" "$what" "$x" \
        >/dev/null 2>"$o/err" || rc=$? ;;
      export) kd export "$o/own.img" "$x" 2>"$o/err" || rc=$? ;;
      "export --emulation") kd export "$o/own.img" "$x" --emulation 2>"$o/err" || rc=$? ;;
      *) printf '%s %s\nkey Esc\n' "$what" "$x" >"$o/out.script"
        "$KORVALIN" --script "$o/out.script" --disk0 "$o/own.img" --help-dir "$src/data" >/dev/null 2>"$o/err" || rc=$? ;;
    esac
    if [ "$rc" = 2 ] && [ "$(wc -l <"$o/err")" = 1 ] && grep -qF "$x" "$o/err"; then
      echo "output: $what onto the $target image: refused: $(cat "$o/err")"
    else
      problem "$what onto the $target image: exit $rc: $(cat "$o/err")"
    fi
    [ "$target" = busy ] || cmp -s "$x" "$o/idle.copy" || problem "$what changed the idle image"
  done
done
kill -TERM "$writer"
rc=0
wait "$writer" || rc=$?
writer=""
[ "$rc" = 143 ] || problem "the busy image's run: exit $rc ($(cat "$o/busy.err"))"
kd export "$o/busy.img" "$o/busy.after"
cmp -s "$o/busy.before" "$o/busy.after" || problem "the busy image's data changed"

# --- exports beside a writer ---------------------------------------------------------------
e="$work/exports"
mkdir "$e"
kd create "$e/s.img" --geometry 80/2/17 >/dev/null
kd export "$e/s.img" "$e/before.raw"
printf 'key F4\ntype 5\nkey F2\nexpect Interleave just adjusted.\nkey Esc\n' >"$e/adjust.script"
"$KORVALIN" --script "$e/adjust.script" --disk0 "$e/s.img" --speed 4 --help-dir "$src/data" 2>"$e/run.err" &
writer=$!
until kd info "$e/s.img" --json | jq -e '[.interleave_runs[] | select(.interleave == 5)] | length > 0' >/dev/null; do
  kill -0 "$writer" 2>/dev/null || { problem "the writer ended before its adjustment was seen"; break; }
  sleep 0.05
done
kd export "$e/s.img" "$e/waited.raw" --wait 2>/dev/null &
waiter=$!
exports=0
while IFS='|' read -r cmd code; do
  exports=$((exports + 1))
  rc=0
  if [ "${cmd%% *}" = --demo ]; then
    # shellcheck disable=SC2086
    "$KORVALIN" $cmd >"$e/out" 2>"$e/err" || rc=$?
  else
    # shellcheck disable=SC2086
    kd $cmd >"$e/out" 2>"$e/err" || rc=$?
  fi
  if [ "$rc" = "$code" ] && { [ "$code" = 0 ] || grep -qF "in use by process $writer" "$e/err"; }; then
    echo "beside a writer: ${cmd//$e\//}: exit $rc$([ "$code" = 0 ] || echo ", refused: $(cat "$e/err")")"
  else
    problem "beside a writer: $cmd: exit $rc: $(cat "$e/err")"
  fi
done <<CASES
export $e/s.img $e/x.raw|2
export $e/s.img $e/x.emu --emulation|2
import $e/s.img $e/before.raw|2
--demo --disk0 $e/s.img|2
lost $e/s.img clear|2
defect $e/s.img add --track 9 --sector 1 --kind read|2
create $e/s.img --force|2
info $e/s.img|0
layout $e/s.img|0
CASES
rc=0
wait "$writer" || rc=$?
writer=""
[ "$rc" = 0 ] || problem "the writer: exit $rc ($(cat "$e/run.err"))"
wait "$waiter" || problem "export --wait failed"
cmp -s "$e/before.raw" "$e/waited.raw" || problem "export --wait did not take the whole disk"
kd export "$e/s.img" "$e/after.raw"
cmp -s "$e/before.raw" "$e/after.raw" || problem "the writer's disk lost data"
exports=$((exports + 1))
echo "beside a writer: export --wait: waited for the run, took the whole disk"

echo
echo "kills:   $kills SIGKILLs ($kills_in_work with tracks in work): $kill_filler sectors of filler, every one in the record and no other; $kill_pattern sectors of the format test's fill pattern on its five tracks (written as data: the record cannot tell them, as the README says); nothing outside one five-track window"
echo "signals: $signals stop signals, $((signals - $(grep -l . "$work"/signals/*/verdict 2>/dev/null | wc -l))) safe stops with every sector kept"
echo "outputs: $outputs outputs aimed at images, idle and busy: refused"
echo "exports: $exports commands beside a writer"
echo "problems: $problems"
[ "$problems" = 0 ]
