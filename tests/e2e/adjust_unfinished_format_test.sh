# F4 when the format test it starts cannot finish (a read defect in the count
# track's window): the adjustment does not begin, nothing is formatted, the
# main screen comes back, and the data is kept. On odd-18, whose format test
# would end the program with "Incompatible Sektorformat", no track is re-laid.
source "$SRC/tests/e2e/shell_helpers.bash"

# physical_of IMAGE LOGICAL-TRACK: the first physical track with sectors of it
physical_of() {
  "$KORVALIN_DISK" layout "$1" --json |
    jq -r --argjson l "$2" '[.tracks[] | select(.logical_first <= $l and $l <= .logical_last) | .track][0]'
}

for profile in at-mfm odd-18; do
  image="$work/$profile.img"
  new_image "$profile" "$image"
  "$KORVALIN_DISK" defect "$image" add --track "$(physical_of "$image" 2358)" --sector 3 --kind read >/dev/null
  "$KORVALIN_DISK" layout "$image" --json >"$work/layout.before"
  rc=$(run_any "$image" "$(cat <<'SCRIPT'
key F4
type 5
key F2
expect DISK ERROR
key Space
expect-not DISK ERROR
expect-not Adjust from
expect F1 ......... Optimize Interleave
expect TYPE Make the Formattest!
key Esc
SCRIPT
)")
  expect_code "$rc" 0 "$profile: F4 after a format test that did not finish"
  [ "$(disk_requests '.ah == 5')" -eq 0 ] || fail "$profile: a track was formatted"
  "$KORVALIN_DISK" layout "$image" --json | cmp -s - "$work/layout.before" || fail "$profile: the layout changed"
  same_export "$image" "$profile"
  echo "ok $profile: F4 stops when the format test did not finish"
done
