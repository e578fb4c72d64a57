#!/usr/bin/env bash
# Power failures: the emulated PC loses power right after the N-th disk
# request, at points spread over the format test, the analysis and the
# adjustment. Each time the image still opens, and the only tracks whose data
# differ from before are those that were reformatted (or, in the format test,
# filled with the test pattern) and not yet written back.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$KORVALIN_DISK" create "$work/orig.img" --profile at-mfm >/dev/null
"$KORVALIN_DISK" export "$work/orig.img" "$work/before.raw"
printf 'key F1\nexpect Interleave just adjusted.\nkey Esc\n' >"$work/f1.script"

cp "$work/orig.img" "$work/full.img"
"$KORVALIN" --script "$work/f1.script" --disk0 "$work/full.img" --trace "$work/full.trace" >/dev/null
total="$(grep -c '"int":"13h"' "$work/full.trace")"

# Points: inside the format test (its fill, format and count), right after
# formats of the analysis's test area, and spread over the adjustment.
analysis="$(python3 -c '
import json, sys
formats = [i + 1 for i, l in enumerate(l for l in open(sys.argv[1]) if "\"int\":\"13h\"" in l)
           if json.loads(l)["ah"] == 5]
print(formats[2], formats[11] + 1, formats[40] + 2, formats[82])' "$work/full.trace")"
points="3 60 88 120 175 $analysis $((total / 8)) $((total / 4)) $((total / 2)) $((total * 3 / 4)) $((total - 4))"
for n in $points; do
  cp "$work/orig.img" "$work/cut.img"
  set +e
  "$KORVALIN" --script "$work/f1.script" --disk0 "$work/cut.img" --trace "$work/cut.trace" \
    --power-fail-after "$n" >/dev/null 2>&1
  rc=$?
  set -e
  [ "$rc" = 9 ] || { echo "power failure after $n requests: exit code $rc, expected 9" >&2; exit 1; }
  "$KORVALIN_DISK" info "$work/cut.img" >/dev/null
  "$KORVALIN_DISK" export "$work/cut.img" "$work/after.raw" 2>/dev/null || true
  python3 - "$work/cut.trace" "$work/before.raw" "$work/after.raw" "$n" <<'PY'
import json, sys
trace, before, after, n = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
S, H = 17, 4
requests = [json.loads(l) for l in open(trace) if '"int":"13h"' in l]
assert len(requests) == n, f"{len(requests)} requests traced, expected {n}"
dirty = set()
for r in requests:
    if r["carry"] or r["drive"] != 128:
        continue
    track = r["cylinder"] * H + r["head"]
    if r["ah"] == 5 or (r["ah"] == 3 and not (r["al"] == S and r["sector"] == 1)):
        dirty.add(track)          # formatted, or only partly written
    elif r["ah"] == 3:
        dirty.discard(track)      # written back whole
a, b = open(before, "rb").read(), open(after, "rb").read()
size = S * 512
differ = {t for t in range(len(a) // size) if a[t * size:(t + 1) * size] != b[t * size:(t + 1) * size]}
lost = differ - dirty
assert not lost, f"after {n} requests tracks {sorted(lost)[:10]} differ without being in work"
assert len(dirty) <= 5, f"{len(dirty)} tracks in work at once: {sorted(dirty)}"
print(f"power cut after {n:5d} requests: {len(differ)} tracks differ, all of them in work ({sorted(differ)})")
PY
done
