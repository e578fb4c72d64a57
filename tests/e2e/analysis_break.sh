# Breaking off the analysis at every kind of checkpoint. A key during the
# index measurements or at the start of a series step ends the call without a
# dialog and the next F2 goes on where it stopped; a key once the test area
# carries a series factor opens the dialog, where F5 and Esc go on and F6
# restores the area to the fastest factor timed so far (7 when none is). The
# disk's data survives every way out, and F1 broken off does not adjust.
#
# The moments for the keys come from the trace of one complete F2 on the
# same fresh disk: script runs are exactly reproducible.
source "$SRC/tests/e2e/analysis_helpers.bash"

H=$(profile_field at-mfm heads)
total=$(($(profile_field at-mfm cylinders) * H))
tt=$((total - 50)) end=$((total - 20)) ct=$((total - 100))

calibration="$work/calibration.img"
new_image at-mfm "$calibration"
run_script "$calibration" "key F2
key Space
key Esc" "$work/calibration.trace"
trace=$work/calibration.trace
t0=$(begin_ms "$trace")
read -r w1_start w1_end < <(timings "$trace" "$H" 50)
read -r w2_start w2_end < <(timings "$trace" "$H" "$tt" | sed -n 1p)
read -r w3_start w3_end < <(timings "$trace" "$H" "$end")
pass1=$(first_ms "$trace" "$H" 2 $((tt - 4)))
read -r time1_start time1_end < <(timings "$trace" "$H" "$tt" | sed -n 2p)
read -r time3_start time3_end < <(timings "$trace" "$H" "$tt" | sed -n 4p)
format2_k1=$(first_ms "$trace" "$H" 5 $((tt - 1)))
format2_k2=$(first_ms "$trace" "$H" 5 $((tt - 1)) 2)

# disk NAME: a fresh at-mfm image for one scenario, in $image
disk() {
  image="$work/$1.img"
  new_image at-mfm "$image"
}

# timed_groups TRACE TRACK: how often the track was timed
timed_groups() { timings "$1" "$H" "$2" | wc -l; }

# --- stages 1 to 3: no dialog, and nothing is measured twice -------------------
disk stages
run_script "$image" "key F2
interrupt $(((w1_start + w1_end) / 2 - t0)) Space
expect-not Illegal interrupt
expect Analysis required!
key F2
interrupt $(((w2_end - w2_start) / 2)) Space
expect-not Illegal interrupt
expect Analysis required!
key F2
interrupt $(((w3_end - w3_start) / 2)) Space
expect-not Illegal interrupt
expect Analysis required!
key F2
expect Analysis ready. Now press a key ...
expect Starting Index: 182 KB
key Space
expect Interleave best:  ( 2)    Current is  ( 3)
key Esc" "$work/stages.trace"
[ "$(timed_groups "$work/stages.trace" 50)" = 1 ] || fail "the starting index was measured again"
[ "$(timed_groups "$work/stages.trace" "$end")" = 1 ] || fail "the ending index was measured again"
[ "$(timed_groups "$work/stages.trace" "$tt")" = 17 ] || fail "the test track was timed $(timed_groups "$work/stages.trace" "$tt") times, not once for its index and 16 times in the series"
same_export "$image" "stages 1 to 3"
echo "ok stages 1-3: no dialog, resumed without measuring twice"

# --- stage 4 before any time: F6 restores the default 7 ------------------------
disk default
run_script "$image" "key F2
interrupt $((format2_k1 + 20 - t0)) Space
expect Illegal interrupt support, really?
expect-attr 19 12 248 24
expect-attr 1 4 0 80
expect-attr 1 25 15 80
key F6
expect Analysis required!
expect Interleave best:  (..)
key F2
interrupt $(((time1_start - pass1) / 2)) Space
expect Illegal interrupt support, really?
expect Test-Index: ???
expect Tranfer-Rate KB:   ?
key F5
expect Analysis ready. Now press a key ...
key Space
expect Interleave best:  ( 2)    Current is  ( 3)
key Esc" "$work/default.trace"
for d in -2 -1 0 1 2; do
  [ "$(count "$work/default.trace" "$H" 5 $((tt + d)) 7)" = 2 ] ||
    fail "track $((tt + d)) was not formatted with 7 by the restore (and once in the series)"
done
[ "$(count "$work/default.trace" "$H" 5 "$tt" 1)" -ge 1 ] || fail "the resumed series did not start with 1"
[ "$(timed_groups "$work/default.trace" 50)" = 1 ] || fail "the resumed analysis measured the indices again"
same_export "$image" "F6 before any time"
echo "ok stage 4 with nothing timed: restored to 7, resumed with 1"

# --- stage 4 after three times, under F1: restore to the fastest, no adjustment --
disk fastest
run_script "$image" "key F1
interrupt $(((time3_start + time3_end) / 2 - t0)) Space
expect Illegal interrupt support, really?
expect Tranfer-Rate KB: 264
key F6
expect Analysis required!
expect-not Interleave just adjusted.
key Esc" "$work/fastest.trace"
for d in -2 -1 0 1 2; do
  [ "$(interleave_of "$image" $((tt + d)))" = 2 ] || fail "track $((tt + d)) was not restored to the fastest factor 2"
done
[ "$(count "$work/fastest.trace" "$H" 5 "$tt" 4)" = 0 ] || fail "the series went on after F6"
others=$(requests "$work/fastest.trace" "$H" | awk -v lo=$((tt - 2)) -v hi=$((tt + 2)) -v ct="$ct" \
  '$2 == 5 && ($4 < lo || $4 > hi) && $4 != ct' | wc -l)
[ "$others" = 0 ] || fail "F1 broken off went on to adjust ($others formats outside the test area)"
same_export "$image" "F6 under F1"
echo "ok stage 4 after three times: restored to 2, F1 did not adjust"

# --- F1 broken off before the series: no adjustment either ----------------------
disk chain
run_script "$image" "key F1
interrupt $(((w1_start + w1_end) / 2 - t0)) Space
expect Analysis required!
expect-not Interleave just adjusted.
key Esc" "$work/chain.trace"
[ "$(count "$work/chain.trace" "$H" 5 "$tt")" = 0 ] || fail "F1 broken off at the starting index formatted the test area"
[ "$(requests "$work/chain.trace" "$H" | awk '$2 == 5' | wc -l)" = 1 ] || fail "F1 broken off formatted more than the count track"
echo "ok F1 broken off at the starting index does not adjust"

# --- F5 and Esc go on; the cut pass is formatted again ------------------------
disk continue
run_script "$image" "key F2
interrupt $((format2_k2 + 20 - t0)) Space
expect Illegal interrupt support, really?
key F5
interrupt 3000 Space
expect Illegal interrupt support, really?
key Esc
expect Analysis ready. Now press a key ...
key Space
expect Interleave best:  ( 2)    Current is  ( 3)
key Esc" "$work/continue.trace"
[ "$(count "$work/continue.trace" "$H" 5 $((tt - 2)) 2)" -ge 3 ] ||
  fail "after F5 the area was not formatted with 2 once more before it was timed"
[ "$(count "$work/continue.trace" "$H" 5 "$tt" 7)" = 1 ] || fail "a continue restored the area"
same_export "$image" "F5 and Esc"
echo "ok F5 and Esc go on, formatting the area again"

# --- the dialog's help keys, and a typed term that only asks the help -----------
disk help
run_script "$image" "key F2
interrupt $((format2_k1 + 20 - t0)) Space
expect Illegal interrupt support, really?
key F9
expect LEAFMARK: V 1.7
expect You pressed a key while the interleave analysis was working on its test
key Esc
expect Illegal interrupt support, really?
key Alt-F5
expect The analysis goes on where it stopped.
key Esc
key Alt-F6
expect The analysis stops. First the five tracks of the test area are formatted
key Esc
key Alt-F9
expect Interrupting the analysis, and going on later
key Esc
type tbr
key F6
expect LEAFMARK: V 1.7
expect You pressed a key while the interleave analysis was working on its test
key Esc
expect Illegal interrupt support, really?
key Enter
expect Illegal interrupt support, really?
key F5
expect Analysis ready. Now press a key ...
key Space
expect Interleave best:  ( 2)    Current is  ( 3)
key Esc" "$work/help.trace"
[ "$(count "$work/help.trace" "$H" 5 "$tt" 7)" = 1 ] || fail "a help request in the dialog broke the analysis off"
same_export "$image" "help in the dialog"
echo "ok F9, Alt-F5, Alt-F6, Alt-F9 and a typed term show their help; the dialog asks again"
