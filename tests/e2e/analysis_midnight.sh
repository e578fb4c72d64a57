# An analysis across midnight: the BIOS tick count goes back to 0 after
# 1800B0h ticks, not after a multiple of 65536, so a timing that spans the
# wrap must still count its own ticks. The script sleeps until the wrap falls
# in the middle of the timing of interleave 2 (found from a first run at
# tick 0) and the analysis must give the same result as that first run.
source "$SRC/tests/e2e/analysis_helpers.bash"

best=$(profile_field at-mfm optimal_interleave)
test_track=$((615 * 4 - 50))
analysis="expect Analysis ready. Now press a key ...
dump $work/screen
key Esc
key Esc"

image="$work/day.img"
new_image at-mfm "$image"
run_script "$image" "key F2
$analysis" "$work/day.trace"
cp "$work/screen" "$work/day.screen"

# The third timing on the test track is interleave 2's (after the test index
# and interleave 1).
read -r start end < <(timings "$work/day.trace" 4 "$test_track" | sed -n 3p)
[ -n "${end:-}" ] || fail "no timing of interleave 2 in the first run"
midnight_ms=$(python3 -c 'print(0x1800B0 * 65536 * 1000 // 1193182)')
sleep_ms=$((midnight_ms - (start + end) / 2 + $(begin_ms "$work/day.trace")))

image="$work/night.img"
new_image at-mfm "$image"
run_script "$image" "sleep $sleep_ms
key F2
$analysis" "$work/night.trace"
read -r nstart nend < <(timings "$work/night.trace" 4 "$test_track" | sed -n 3p)
[ "$nstart" -lt "$midnight_ms" ] && [ "$nend" -gt "$midnight_ms" ] ||
  fail "interleave 2 was timed from $nstart to $nend ms, not across midnight at $midnight_ms ms"

  # The same choice and speed as by day (the platter stands elsewhere at each
# tick, so single rates may differ by a tick's worth), and no rate of 0.
day=$(grep -a 'best Interleavelevel' "$work/day.screen")
night=$(grep -a 'best Interleavelevel' "$work/screen")
[ "$night" = "$day" ] || fail "across midnight: '$night', by day: '$day'"
grep -q "The best Interleavelevel is  $best !!!" "$work/screen" || fail "by day: $day"
! grep -a 'Tranfer-Rate KB:   0' "$work/screen" >&2 || fail "a timing across midnight gave rate 0"
same_export "$image"
echo "ok an analysis across midnight finds interleave $best"
