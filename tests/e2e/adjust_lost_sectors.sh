# Write defects in the adjustment range: each defective sector's data is lost
# (its track was formatted before the write-back met it), and every one of
# them is named: the DISK ERROR box says the named sector's data is lost and
# how many more are, standard error has one line per lost sector, and the
# trace a "lost" line for each. Nothing else of the disk changes.
source "$SRC/tests/e2e/shell_helpers.bash"

image="$work/c.img"
new_image at-mfm "$image"
# Tracks 1000 and 1001: the write-back of 1000 fails in the step at 1002,
# and the final write-back of the window meets 1001, formatted a step later.
"$KORVALIN_DISK" defect "$image" add --track 1000 --sector 9 --kind write >/dev/null
"$KORVALIN_DISK" defect "$image" add --track 1001 --sector 4 --kind write >/dev/null
rc=$(run_any "$image" "$(cat <<'SCRIPT'
key F4
type 5
key F2
expect Write failed: Cylinder 250, Head 0, Sector 9
expect BIOS status CCh; the data of this sector is lost.
expect 1 more sector lost; held tracks written back.
key Space
expect Adjustment just interrupted!
key Esc
SCRIPT
)")
expect_code "$rc" 0 "adjustment over two write defects"

lba() { echo $((($1 * 4 + $2) * 17 + $3 - 1)); }
first=$(lba 250 0 9) second=$(lba 250 1 4)
expected="korvalin: data lost: drive 80h cylinder 250 head 0 sector 9 (logical sector $first)
korvalin: data lost: drive 80h cylinder 250 head 1 sector 4 (logical sector $second)"
[ "$(grep 'data lost' "$work/stderr")" = "$expected" ] || { cat "$work/stderr" >&2; fail "standard error does not name both lost sectors"; }
[ "$(jq -s -c '[.[] | select(.lost) | .lost.lba]' "$work/trace")" = "[$first,$second]" ] ||
  fail "trace: $(jq -s -c '[.[] | select(.lost)]' "$work/trace")"

# Exactly the two named sectors differ from the data before.
"$KORVALIN_DISK" export "$image" "$work/after.raw"
changed=$({ cmp -l "$image.before" "$work/after.raw" || true; } | awk '{ print int(($1 - 1) / 512) }' | sort -un | tr '\n' ' ')
[ "$changed" = "$first $second " ] || fail "changed sectors: $changed"
echo "ok every lost sector is named"

# A write defect on a track that was not formatted loses nothing: the test
# index's timed rewrites of the test track fail before the series formats
# it, the sector keeps its data, and nothing is reported lost.
image="$work/keep.img"
new_image at-mfm "$image"
"$KORVALIN_DISK" defect "$image" add --track 2410 --sector 2 --kind write >/dev/null
rc=$(run_any "$image" "$(cat <<'SCRIPT'
key F2
expect Write failed: Cylinder 602, Head 2, Sector 2
expect BIOS status CCh; held tracks were written back.
expect-not sector is lost
key Space
key Esc
SCRIPT
)")
expect_code "$rc" 0 "analysis over a write defect"
! grep -q 'data lost' "$work/stderr" || fail "a sector that kept its data was reported lost"
[ "$(jq -s '[.[] | select(.lost)] | length' "$work/trace")" = 0 ] || fail "trace reports a loss"
same_export "$image" "unformatted write defect"
echo "ok a failed write that kept the data is no loss"
