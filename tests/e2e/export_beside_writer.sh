#!/usr/bin/env bash
# Beside a run that writes the image, an export would hold the format's filler
# where the run holds tracks in memory: export and import are refused, naming
# the run's process, or wait for it with --wait and then take the whole disk;
# so is every other writer, and the demonstration's copy of the disk. info and layout still read beside it and say which
# tracks may not hold their data yet. A signal ends a wait cleanly.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}"
work="$(mktemp -d)"
run=""
trap '[ -z "$run" ] || kill -9 "$run" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
kd() { "$KORVALIN_DISK" "$@"; }
cd "$work"

kd create s.img --geometry 80/2/17 >/dev/null
kd export s.img before.raw
printf 'key F4\ntype 5\nkey F2\nexpect Interleave just adjusted.\nkey Esc\n' >adjust.script
# The adjustment of 160 tracks, paced to take about ten seconds.
"$KORVALIN" --script adjust.script --disk0 s.img --speed 4 2>run.err &
run=$!
until kd info s.img --json | jq -e '[.interleave_runs[] | select(.interleave == 5)] | length > 0' >/dev/null; do
  kill -0 "$run" 2>/dev/null || fail "the run ended before its adjustment was seen ($(cat run.err))"
  sleep 0.05
done

# command (korvalin-disk's, or korvalin's --demo), its exit code, and what its
# one line says (%p: the run's pid)
run_cmd() { if [ "$1" = --demo ]; then "$KORVALIN" "$@"; else kd "$@"; fi; }
while IFS='|' read -r cmd code says; do
  rc=0
  run_cmd $cmd >out 2>err || rc=$?
  says=${says//%p/$run}
  [ "$rc" = "$code" ] || fail "$cmd beside the run: exit $rc, expected $code ($(cat err))"
  grep -qF -- "$says" out err || fail "$cmd beside the run: '$(cat out err)' does not say '$says'"
  echo "ok $cmd: $(grep -hF -- "$says" out err)"
done <<'CASES'
export s.img x.raw|2|korvalin-disk: disk image s.img is in use by process %p: export it when that run has ended
import s.img before.raw|2|disk image s.img is in use by process %p: import it when that run has ended
defect s.img add --track 9 --sector 1 --kind read|2|disk image s.img is in use by process %p
lost s.img clear|2|disk image s.img is in use by process %p: clear it when that run has ended
create s.img --force|2|disk image s.img is in use by process %p
info s.img|0|in use       by process %p: the tracks it has in work may not hold their data yet
layout s.img|0|s.img is in use by process %p: the tracks it has in work
lost s.img|0|in use by process %p
--demo --disk0 s.img|2|korvalin: disk image s.img is in use by process %p: start the demonstration when that run has ended
CASES
[ ! -e x.raw ] || fail "a refused export left its file"
kd info s.img --json | jq -e --argjson p "$run" '.in_use.pid == $p and (.in_use.in_work | type) == "array"' >/dev/null ||
  fail "info --json beside the run: $(kd info s.img --json | jq -c .in_use)"
kd layout s.img --json | jq -e --argjson p "$run" '.in_use.pid == $p' >/dev/null || fail "layout --json beside the run"

# --wait: an export and an import wait for the run; a signal ends a third wait.
"$KORVALIN_DISK" export s.img waited.raw --wait 2>export.err &
exporter=$!
"$KORVALIN_DISK" import s.img before.raw --wait 2>import.err &
importer=$!
"$KORVALIN_DISK" export s.img never.raw --wait 2>signalled.err &
signalled=$!
sleep 0.5
kill -TERM "$signalled"
rc=0
wait "$signalled" || rc=$?
[ "$rc" = 143 ] || fail "SIGTERM during a wait: exit $rc ($(cat signalled.err))"
grep -qxF "korvalin-disk: SIGTERM while waiting for s.img: nothing done" signalled.err ||
  fail "SIGTERM during a wait: $(cat signalled.err)"
[ ! -e never.raw ] || fail "a wait ended by a signal left its file"
kill -0 "$run" 2>/dev/null || fail "the run ended before the waits could be seen"
kill -0 "$exporter" 2>/dev/null && kill -0 "$importer" 2>/dev/null && [ ! -e waited.raw ] ||
  fail "an export or import with --wait did not wait for the run"
grep -qF "disk image s.img is in use by process $run: waiting until that run has ended" export.err ||
  fail "the waiting export says: $(cat export.err)"

rc=0
wait "$run" || rc=$?
run=""
[ "$rc" = 0 ] || fail "the run ended with exit code $rc ($(cat run.err))"
wait "$exporter" || fail "the waiting export failed: $(cat export.err)"
wait "$importer" || fail "the waiting import failed: $(cat import.err)"
cmp before.raw waited.raw || fail "the export taken after the run is not the disk's data"
kd export s.img after.raw
cmp before.raw after.raw || fail "the disk's data changed"
kd info s.img --json | jq -e '.in_use == null' >/dev/null || fail "info still sees a writer"
echo "ok export and import with --wait took the disk after the run: its data whole"
