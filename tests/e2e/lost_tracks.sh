#!/usr/bin/env bash
# A loss is remembered. The tracks a power cut or a kill leaves formatted and
# not written back are in the image's record (cylinder, head, logical sectors,
# when): info, the next korvalin start (a line on standard error, and its
# --report) and `korvalin-disk lost` show them. The next run reads their
# filler and writes it back, and the record stays; only `lost clear`, or an
# import or a create that brings data, forgets it. A kill at any moment
# records exactly the tracks whose data it cost.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}"
work="$(mktemp -d)"
run=""
trap '[ -z "$run" ] || kill -9 "$run" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
kd() { "$KORVALIN_DISK" "$@"; }
cd "$work"
printf 'key F4\ntype 5\nkey F2\nexpect Interleave just adjusted.\nkey Esc\n' >adjust.script
printf 'key Esc\n' >esc.script

# lost_sectors BEFORE AFTER: the logical sectors whose data differ, as "first-last" runs
lost_sectors() {
  python3 - "$1" "$2" <<'PY'
import sys
a, b = (open(p, "rb").read() for p in sys.argv[1:3])
runs = []
for s in (i // 512 for i in range(0, len(a), 512) if a[i:i + 512] != b[i:i + 512]):
    if runs and runs[-1][1] == s - 1:
        runs[-1][1] = s
    else:
        runs.append([s, s])
print(" ".join(f"{f}-{l}" for f, l in runs))
PY
}

# recorded IMAGE: the record's logical sectors as "first-last" runs, neighbours joined
recorded() {
  kd lost "$1" --json | jq -r '[.lost.tracks[].logical_sectors[]] | sort
    | reduce .[] as $r ([]; if length > 0 and .[-1][1] + 1 == $r[0] then .[-1][1] = $r[1] else . + [$r] end)
    | map("\(.[0])-\(.[1])") | join(" ")'
}

# check_recorded IMAGE WHAT: the record holds exactly the sectors whose data
# differ from before.raw, and every track left freshly formatted (on a
# translating controller a write-back may have covered part of a physical
# track since its format: its other sectors are lost all the same)
check_recorded() {
  kd export "$1" after.raw 2>/dev/null
  local differ record blank listed
  differ=$(lost_sectors before.raw after.raw)
  record=$(recorded "$1")
  [ "$differ" = "$record" ] || fail "$2: the data of sectors '$differ' changed, the record names '$record'"
  blank=$(kd layout "$1" --json | jq -c '[.tracks[] | select(.blank) | .track]')
  listed=$(kd lost "$1" --json | jq -c '[.lost.tracks[].track] | sort')
  jq -e -n --argjson b "$blank" --argjson l "$listed" '$b - $l == []' >/dev/null ||
    fail "$2: tracks $blank freshly formatted, $listed recorded"
}

# --- power cuts right after a format and right after the read that follows it -----------
while read -r profile geometry; do
  kd create orig.img --profile "$profile" $geometry --force >/dev/null
  kd export orig.img before.raw
  cp orig.img full.img
  "$KORVALIN" --script adjust.script --disk0 full.img --trace full.trace
  formats=($(jq -s '[to_entries[] | select(.value.ah == 5) | .key + 1] | .[length / 2 | floor], .[-3]' full.trace))
  for n in "${formats[0]}" "$((formats[0] + 1))" "${formats[1]}"; do
    cp orig.img cut.img
    start=$(date +%s)
    rc=0
    "$KORVALIN" --script adjust.script --disk0 cut.img --power-fail-after "$n" >/dev/null 2>&1 || rc=$?
    [ "$rc" = 9 ] || fail "$profile: the power cut after $n requests ended with $rc"
    check_recorded cut.img "$profile, cut after $n requests"
    count=$(kd lost cut.img --json | jq '.lost.count')
    [ "$count" -gt 0 ] || fail "$profile: a cut right after a format lost nothing"
    kd lost cut.img --json | jq -e --argjson s "$start" --argjson e "$(date +%s)" \
      'all(.lost.tracks[]; (.when | fromdateiso8601) >= $s and (.when | fromdateiso8601) <= $e)' >/dev/null ||
      fail "$profile: the record's times are not the run's: $(kd lost cut.img --json)"
    kd info cut.img | grep -q "^lost data    $count tracks\?, formatted and never written back" ||
      fail "$profile: info does not say so: $(kd info cut.img | grep -A3 lost)"
    kd info cut.img --json | jq -e --argjson c "$count" '.lost.count == $c and .in_use == null' >/dev/null ||
      fail "$profile: info --json: $(kd info cut.img --json | jq -c .lost)"

    # The next run says so when it starts, and its report names them.
    "$KORVALIN" --script esc.script --disk0 cut.img --report report.json 2>err
    [ "$(wc -l <err)" = 1 ] && grep -q "^korvalin: cut.img: $count tracks\? lost \(its\|their\) data (cylinder .*) in an earlier run (korvalin-disk lost cut.img lists them)$" err ||
      fail "$profile: the next run's start says: $(cat err)"
    [ "$(jq -c '.earlier_losses | map(.drive, .count)' report.json)" = "[128,$count]" ] ||
      fail "$profile: the report: $(jq -c .earlier_losses report.json)"
    kd lost cut.img --json | jq -e 'all(.lost.tracks[]; .recorded)' >/dev/null || fail "$profile: not entered by the run"
    check_recorded cut.img "$profile, after the next run"
    echo "ok $profile: cut after $n requests: $count track(s) recorded, sectors $(recorded cut.img)"
  done
done <<'CASES'
at-mfm --geometry 80/2/17
xt-rll-adapted --geometry 160/2/17 --physical 105/2/26
CASES

# --- the filler written back keeps the record; clear, import and create forget it -----------
expected=$(recorded cut.img)
printf 'key F4\ntype 3\nkey F2\nexpect Interleave just adjusted.\nkey Esc\n' >again.script
"$KORVALIN" --script again.script --disk0 cut.img 2>/dev/null
[ "$(kd layout cut.img --json | jq '[.tracks[] | select(.blank)] | length')" = 0 ] ||
  fail "the run did not write the lost tracks' filler back"
[ "$(recorded cut.img)" = "$expected" ] || fail "the filler written back changed the record: $(recorded cut.img)"
kd lost cut.img clear | grep -q "the record of [0-9]* lost tracks\? is cleared" || fail "lost clear says nothing"
kd lost cut.img | grep -qx "no track lost its data" || fail "lost clear kept: $(kd lost cut.img)"
kd info cut.img | grep -qx "lost data    none" || fail "info after lost clear: $(kd info cut.img | grep lost)"
"$KORVALIN" --script esc.script --disk0 cut.img 2>err
[ ! -s err ] || fail "a run after lost clear says: $(cat err)"
for what in import create; do
  cp orig.img cut.img
  "$KORVALIN" --script adjust.script --disk0 cut.img --power-fail-after "${formats[0]}" >/dev/null 2>&1 || true
  [ "$(kd lost cut.img --json | jq '.lost.count')" -gt 0 ] || fail "$what: the cut lost nothing"
  if [ "$what" = import ]; then
    kd import cut.img before.raw
  else
    kd create cut.img --profile xt-rll-adapted --geometry 160/2/17 --physical 105/2/26 --content raw:before.raw --force >/dev/null
  fi
  kd lost cut.img | grep -qx "no track lost its data" || fail "$what kept the record: $(kd lost cut.img)"
  kd export cut.img after.raw
  cmp before.raw after.raw || fail "$what did not bring the data"
done
echo "ok the filler written back keeps the record; lost clear, import and create forget it"

# --- kills at moments of a paced adjustment -------------------------------------------------
kd create orig.img --geometry 80/2/17 --force >/dev/null
kd export orig.img before.raw
for delay in 0.2 0.55 0.9 1.3; do
  cp orig.img kill.img
  "$KORVALIN" --script adjust.script --disk0 kill.img --speed 4 2>/dev/null &
  run=$!
  until kd info kill.img --json | jq -e '[.interleave_runs[] | select(.interleave == 5)] | length > 0' >/dev/null; do
    kill -0 "$run" 2>/dev/null || fail "the run ended before its adjustment was seen"
    sleep 0.02
  done
  sleep "$delay"
  kill -9 "$run"
  wait "$run" 2>/dev/null || true
  run=""
  check_recorded kill.img "killed ${delay}s into the adjustment"
  "$KORVALIN" --script esc.script --disk0 kill.img 2>/dev/null
  check_recorded kill.img "killed ${delay}s into the adjustment, after the next run"
  echo "ok killed ${delay}s into the adjustment: recorded $(recorded kill.img)"
done
