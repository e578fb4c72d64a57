#!/usr/bin/env bash
# Power failures: the emulated PC loses power right after the N-th disk
# request, at points spread over the format test, the analysis and the
# adjustment. Each time the image still opens, and the only logical tracks
# whose data differ from before are those in work: reformatted (or, in the
# format test, filled with the test pattern) and not yet written back. On a
# translating controller a format lays out a whole physical track, which holds
# sectors of two or three logical tracks; what is in work still lies within
# the five-track window.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'key F1\nexpect Interleave just adjusted.\nkey Esc\n' >"$work/f1.script"

for profile in at-mfm xt-rll-adapted esdi-adapted; do
  "$KORVALIN_DISK" create "$work/orig.img" --profile "$profile" --force >/dev/null
  "$KORVALIN_DISK" export "$work/orig.img" "$work/before.raw"
  "$KORVALIN_DISK" layout "$work/orig.img" --json >"$work/layout.json"
  geometry=$("$KORVALIN_DISK" profiles --json | jq -r --arg p "$profile" '.profiles[] | select(.name == $p) | "\(.sectors) \(.heads)"')

  cp "$work/orig.img" "$work/full.img"
  "$KORVALIN" --script "$work/f1.script" --disk0 "$work/full.img" --trace "$work/full.trace" >/dev/null
  total="$(grep -c '"int":"13h"' "$work/full.trace")"

  # Points: inside the format test (its fill, format and count), right after
  # formats of the analysis's test area, and spread over the adjustment. On
  # the translating profiles, whose images are large, fewer: right after
  # formats, where a physical track's other logical tracks are in work too.
  points="$(python3 - "$work/full.trace" "$total" "$profile" <<'PY'
import json, sys
trace, total, profile = sys.argv[1], int(sys.argv[2]), sys.argv[3]
formats = [i + 1 for i, l in enumerate(l for l in open(trace) if '"int":"13h"' in l)
           if json.loads(l)["ah"] == 5]
if profile == "at-mfm":
    points = [3, 60, 88, 120, 175, formats[2], formats[11] + 1, formats[40] + 2, formats[82],
              total // 8, total // 4, total // 2, total * 3 // 4, total - 4]
else:
    adjust = formats[100:]
    points = [120, formats[11], adjust[len(adjust) // 3], adjust[len(adjust) // 3] + 1,
              adjust[len(adjust) * 2 // 3] + 2, formats[-1]]
print(*points)
PY
)"
  for n in $points; do
    cp "$work/orig.img" "$work/cut.img"
    set +e
    "$KORVALIN" --script "$work/f1.script" --disk0 "$work/cut.img" --trace "$work/cut.trace" \
      --power-fail-after "$n" >/dev/null 2>&1
    rc=$?
    set -e
    [ "$rc" = 9 ] || { echo "$profile: power failure after $n requests: exit code $rc, expected 9" >&2; exit 1; }
    "$KORVALIN_DISK" info "$work/cut.img" >/dev/null
    "$KORVALIN_DISK" export "$work/cut.img" "$work/after.raw" 2>/dev/null || true
    python3 - "$work/cut.trace" "$work/before.raw" "$work/after.raw" "$n" "$work/layout.json" $geometry "$profile" <<'PY'
import json, sys
trace, before, after, n, layout = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
S, H, profile = int(sys.argv[6]), int(sys.argv[7]), sys.argv[8]
# The logical tracks on each physical track; a format of a logical track
# lays out the physical track that holds its first sector.
spans = [(t["logical_first"], t["logical_last"]) for t in json.load(open(layout))["tracks"]
         if t["logical_first"] is not None]
first_on = {}
for first, last in spans:
    for t in range(first, last + 1):
        first_on.setdefault(t, (first, last))
requests = [json.loads(l) for l in open(trace) if '"int":"13h"' in l]
assert len(requests) == n, f"{len(requests)} requests traced, expected {n}"
dirty = set()
for r in requests:
    if r["carry"] or r["drive"] != 128:
        continue
    track = r["cylinder"] * H + r["head"]
    if r["ah"] == 5:
        first, last = first_on[track]
        dirty.update(range(first, last + 1))   # every logical track of the physical one
    elif r["ah"] == 3 and not (r["al"] == S and r["sector"] == 1):
        dirty.add(track)          # only partly written
    elif r["ah"] == 3:
        dirty.discard(track)      # written back whole
a, b = open(before, "rb").read(), open(after, "rb").read()
size = S * 512
differ = {t for t in range(len(a) // size) if a[t * size:(t + 1) * size] != b[t * size:(t + 1) * size]}
lost = differ - dirty
assert not lost, f"{profile}: after {n} requests tracks {sorted(lost)[:10]} differ without being in work"
assert not differ or max(differ) - min(differ) <= 4, f"{profile}: tracks {sorted(differ)} lie outside one five-track window"
print(f"{profile}: power cut after {n:5d} requests: {len(differ)} tracks differ, all in work ({sorted(differ)})")
PY
  done
done
