# Disk failures during the analysis. A read that fails for good stops the
# analysis at once: nothing is written from a buffer whose read failed, the
# tracks the ring holds are written back, a box names the request, cylinder,
# head and status, and the analysis counts as broken off, so F1 does not go
# on to adjust. A sector that fails only twice is retried and harms nothing.
source "$SRC/tests/e2e/analysis_helpers.bash"

H=$(profile_field at-mfm heads)
total=$(($(profile_field at-mfm cylinders) * H))
tt=$((total - 50)) ct=$((total - 100))

# formats_outside TRACE: formats of tracks other than the test area and the count track
formats_outside() {
  requests "$1" "$H" | awk -v lo=$((tt - 2)) -v hi=$((tt + 2)) -v ct="$ct" \
    '$2 == 5 && ($4 < lo || $4 > hi) && $4 != ct' | wc -l
}

# --- the starting index cannot be read, under F1 --------------------------------
image="$work/index.img"
new_image at-mfm "$image"
"$KORVALIN_DISK" defect "$image" add --track 50 --sector 5 --kind read
run_script "$image" "key F1
expect DISK ERROR
expect Read failed: Cylinder 12, Head 2, Sector 5
expect BIOS status 10h
key Esc
expect Analysis required!
expect-not Interleave just adjusted.
key Esc" "$work/index.trace"
[ "$(count "$work/index.trace" "$H" 3 50)" = 0 ] || fail "the starting index track was written after its read failed"
[ "$(count "$work/index.trace" "$H" 5 "$tt")" = 0 ] || fail "the analysis went on to the series"
[ "$(formats_outside "$work/index.trace")" = 0 ] || fail "F1 went on to adjust after the failure"
same_export "$image" "failed index read"
echo "ok failed index read: no writes, the box, no adjustment"

# --- a track of the test area cannot be read ahead ------------------------------
image="$work/area.img"
new_image at-mfm "$image"
"$KORVALIN_DISK" defect "$image" add --track $((tt + 2)) --sector 9 --kind read
run_script "$image" "key F2
expect DISK ERROR
expect Read failed: Cylinder $(((tt + 2) / H)), Head $(((tt + 2) % H)), Sector 9
key Space
expect Analysis required!
key Esc" "$work/area.trace"
[ "$(count "$work/area.trace" "$H" 3 $((tt + 2)))" = 0 ] || fail "the track whose read failed was written"
[ "$(count "$work/area.trace" "$H" 5 "$tt")" = 0 ] || fail "the pass went on after the failed read"
for d in -2 -1; do
  [ "$(interleave_of "$image" $((tt + d)))" = 1 ] || fail "track $((tt + d)) was formatted before the failure but is not at 1"
done
for d in 0 1 2; do
  [ "$(interleave_of "$image" $((tt + d)))" = 3 ] || fail "track $((tt + d)) was formatted after the failure"
done
same_export "$image" "failed read-ahead"
echo "ok failed read-ahead: the pass stopped, the formatted tracks got their data back"

# --- a sector that fails twice is retried ---------------------------------------
image="$work/transient.img"
new_image at-mfm "$image"
"$KORVALIN_DISK" defect "$image" add --track $((tt - 4)) --sector 3 --kind transient
run_script "$image" "key F2
expect Analysis ready. Now press a key ...
key Space
expect-not DISK ERROR
expect Interleave best:  ( 2)    Current is  ( 3)
key Esc"
same_export "$image" "transient defect"
echo "ok a transient defect is retried and the analysis completes"
