# A key during the adjustment opens the break dialog between two tracks: F6
# stops the run with the last step's window written back, F5 and Esc go on.
source "$SRC/tests/e2e/adjust_helpers.bash"

image="$work/break.img"
new_image at-mfm "$image"
old=$(profile_field at-mfm factory_interleave)
count_track=2360  # TotalTracks - 100: left at 7 by the format test

run_script "$image" "key F4
type 5
key F2
interrupt 10000 Space
expect Illegal interrupt support, really?
expect-attr 39 12 248 24
key F6
expect Adjustment just interrupted!
expect Current is  (..)
key Esc"
same_export "$image"
run=$(adjusted_run "$image" 5 "$old" "$count_track")
read -r a b <<<"$run" || true
[ "$a" = 4 ] || fail "the interrupted run left: $run"
[ "$b" -lt 2457 ] || fail "the break came too late to test anything: $run"
echo "ok F6: tracks 4..$b at 5, the rest at $old"

image="$work/continue.img"
new_image at-mfm "$image"
run_script "$image" "key F4
type 5
key F2
interrupt 2000 Space
expect Illegal interrupt support, really?
key F5
interrupt 2000 Space
expect Illegal interrupt support, really?
key Esc
expect Interleave just adjusted.
expect Current is  ( 5)
key Esc"
same_export "$image"
check_adjusted "$image" 5 "$old" 4 2457
echo "ok F5 and Esc continue to the end"
