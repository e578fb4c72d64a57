#!/usr/bin/env bash
# Medium defects in the format test's window, in the analysis's test area and
# in the adjustment's range: the program names the failing request, stops
# safely, and no sector but the defective one differs afterwards. Transient
# defects are absorbed by the retries.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# fault_case NAME TRACK SECTOR KIND SCRIPT: at-mfm with one defect.
fault_case() {
  local name="$1" track="$2" sector="$3" kind="$4" script="$5"
  local img="$work/$name.img"
  "$KORVALIN_DISK" create "$img" --profile at-mfm >/dev/null
  "$KORVALIN_DISK" defect "$img" add --track "$track" --sector "$sector" --kind "$kind" >/dev/null
  "$KORVALIN_DISK" export "$img" "$work/$name.before"
  printf '%s\n' "$script" >"$work/$name.script"
  "$KORVALIN" --script "$work/$name.script" --disk0 "$img" --help-dir "$SRC/data"
  "$KORVALIN_DISK" export "$img" "$work/$name.after" 2>/dev/null || true
  python3 - "$work/$name.before" "$work/$name.after" "$track" "$sector" "$name" <<'PY'
import sys
before, after, track, sector, name = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
a, b = open(before, "rb").read(), open(after, "rb").read()
assert len(a) == len(b), "export sizes differ"
defective = track * 17 + sector - 1
differ = [s for s in range(len(a) // 512) if a[s * 512:(s + 1) * 512] != b[s * 512:(s + 1) * 512]]
assert set(differ) <= {defective}, f"{name}: sectors {differ[:8]} differ (the defective one is {defective})"
print(f"{name}: {len(differ)} sector(s) differ, none but the defective one")
PY
}

# The format test's window is CountTrack 2360 +- 2; TestTrack is 2410.
fault_case count-read 2361 5 read "key F3
expect DISK ERROR
expect Read failed: Cylinder 590, Head 1
key Space
expect Make the Formattest!
key Esc"

fault_case count-write 2360 9 write "key F3
expect DISK ERROR
expect Write failed: Cylinder 590, Head 0, Sector 9
key Space
key Esc"

fault_case testarea-read 2413 2 read "key F2
expect DISK ERROR
expect Read failed: Cylinder 603, Head 1
key Space
expect Analysis required!
key Esc"

fault_case adjust-read 1000 3 read "key F4
type 5
key F2
expect DISK ERROR
expect Read failed: Cylinder 250, Head 0
key Space
expect Adjustment just interrupted!
key Esc"
"$KORVALIN_DISK" layout "$work/adjust-read.img" --json | python3 -c "
import json, sys
t = {e['track']: e['interleave'] for e in json.load(sys.stdin)['tracks']}
assert all(t[i] == 5 for i in range(4, 995)), 'tracks before the defect keep the new factor'
assert all(t[i] == 3 for i in range(1000, 2460) if i < 2358 or i > 2362), 'tracks after it keep the old one'"

fault_case adjust-write 1500 7 write "key F4
type 5
key F2
expect DISK ERROR
expect Write failed: Cylinder 375, Head 0, Sector 7
key Space
expect Adjustment just interrupted!
key Esc"

fault_case adjust-transient 800 2 transient "key F4
type 5
key F2
expect-not DISK ERROR
expect Interleave just adjusted.
key Esc"
