#!/usr/bin/env bash
# --demo: the whole F1 chain on a scratch copy, its screens, its times and
# the sector comparison; the disk it was pointed at stays untouched.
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
# On a disk already at its best the chain asks first; the demo answers F1.
"$KORVALIN_DISK" create "$work/e.img" --profile esdi >/dev/null
"$KORVALIN" --demo --disk0 "$work/e.img" --help-dir "$SRC/data" | grep -qF "Data: all 313344 sectors kept."
echo "demo: chain run, screens shown, every sector kept, the original untouched"
