#!/usr/bin/env bash
# --demo: the whole F1 chain on a scratch copy, its screens, its times and
# the sector comparison; the disk it was pointed at stays untouched. The
# demonstration is a run like any other: it writes the outputs asked for.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$KORVALIN_DISK" create "$work/c.img" >/dev/null
cp "$work/c.img" "$work/c.copy"
"$KORVALIN" --demo --disk0 "$work/c.img" --help-dir "$SRC/data" >"$work/out.txt"
grep -qF "Data: all 41820 sectors kept." "$work/out.txt"
[ "$(grep -c '^INTERLEAVE: ' "$work/out.txt")" = 16 ]
grep -qF "The best Interleavelevel is  2 !!!" "$work/out.txt"
grep -qF "Interleave just adjusted." "$work/out.txt"
grep -qE "^Emulated time [0-9.]+ s, wall time [0-9.]+ s\.$" "$work/out.txt"
cmp "$work/c.img" "$work/c.copy"
# Its outputs: the report of the chain, the trace of its requests, the last
# screen as text and as a picture; no scratch folder is left behind.
mkdir "$work/tmp"
TMPDIR="$work/tmp" "$KORVALIN" --demo --disk0 "$work/c.img" --help-dir "$SRC/data" --report "$work/report.json" --trace "$work/trace" \
  --screen-dump "$work/last.txt" --screenshot "$work/last.png" >/dev/null
jq -e '.exit_code == 0 and .profile == "at-mfm" and .interleave_analysis.best == 2
       and (.adjustments | length == 1 and .[0].completed)' "$work/report.json" >/dev/null
grep -q '"int":"13h","ah":5' "$work/trace"
grep -qF "C:\\>KORVALIN" "$work/last.txt" && grep -qF "ZEB finish." "$work/last.txt"
[ "$(head -c 8 "$work/last.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]
[ -z "$(ls -A "$work/tmp")" ]
cmp "$work/c.img" "$work/c.copy"
# On a disk already at its best the chain asks first; the demo answers F1.
"$KORVALIN_DISK" create "$work/e.img" --profile esdi >/dev/null
"$KORVALIN" --demo --disk0 "$work/e.img" --help-dir "$SRC/data" | grep -qF "Data: all 313344 sectors kept."
echo "demo: chain run, screens shown, every sector kept, outputs written, the original untouched"
