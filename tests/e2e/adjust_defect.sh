# A sector that cannot be read or written in the middle of the range stops the
# adjustment there: the window is written back, the failure is shown, and
# nothing but the defective sector may differ afterwards.
source "$SRC/tests/e2e/adjust_helpers.bash"

old=$(profile_field at-mfm factory_interleave)
count_track=2360  # TotalTracks - 100: left at 7 by the format test

# differing_sectors IMAGE: the numbers of the 512-byte sectors whose data changed
differing_sectors() {
  "$KORVALIN_DISK" export "$1" "$work/after.raw"
  { cmp -l "$1.before" "$work/after.raw" || true; } | awk '{ print int(($1 - 1) / 512) }' | sort -un | tr '\n' ' '
}

# defect_run KIND TRACK SECTOR STATUS: the layout's run of tracks at 5 after
# an adjustment that meets the defect (track on cylinder TRACK/4, head TRACK%4)
defect_run() {
  local kind=$1 track=$2 sector=$3 status=$4 image="$work/$1.img"
  new_image at-mfm "$image"
  "$KORVALIN_DISK" defect "$image" add --track "$track" --sector "$sector" --kind "$kind"
  run_script "$image" "key F4
type 5
key F2
expect failed: Cylinder $((track / 4)), Head $((track % 4)), Sector $sector
expect BIOS status $status
key Space
expect Adjustment just interrupted!
expect Current is  (..)
key Esc" "$work/$kind.trace"
  local changed allowed=$((track * 17 + sector - 1))
  changed=$(differing_sectors "$image")
  [ -z "$changed" ] || [ "$changed" = "$allowed " ] || fail "$kind defect: sectors $changed changed"
  run=$(adjusted_run "$image" 5 "$old" "$count_track")
  echo "$run"
}

# The read-ahead of the step at 998 meets the defect: that step formats
# nothing, so the run ends with track 997 as the last one at 5.
run=$(defect_run read 1000 9 10h)
[ "$run" = "4 997" ] || fail "read defect: layout $run"
grep -q '"ah":2,.*"status":16' "$work/read.trace" || fail "read defect: no failing read in the trace"
echo "ok read defect"

# The write-back of track 1000 comes in the step at 1002, after its format.
run=$(defect_run write 1000 9 CCh)
[ "$run" = "4 1002" ] || fail "write defect: layout $run"
echo "ok write defect"
