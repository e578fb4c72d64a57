# The analysis report for the three ways the disk's start and end can stand
# to the best interleave, the main screen's verdict that follows it, and the
# second F2, which only shows the earlier result. A start that differs from
# the end comes from an adjustment broken off early: it reformats the disk
# from its start.
source "$SRC/tests/e2e/analysis_helpers.bash"

# partial_adjustment FACTOR: the keys of an adjustment to FACTOR broken off
# once it is well past the starting index's track 50
partial_adjustment() {
  printf '%s\n' "key F4" "type $1" "key F2" "interrupt 40000 Space" \
    "expect Illegal interrupt support, really?" "key F6" "expect Adjustment just interrupted!"
}

# slower NAME ENDING VERDICT: the result line in NAME's analysis dump gives a
# speed N below 100 % followed by ENDING (a pattern), and NAME's main screen
# shows VERDICT with N for %N. Prints N.
slower() {
  local line n
  line=$(sed -n 24p "$work/$1.analysis")
  n=$(sed -n "s/.*runs with \([0-9]*\)% Speed$2 *\$/\1/p" <<<"$line")
  [ -n "$n" ] && [ "$n" -lt 100 ] || fail "$1: result line: $line"
  grep -qF "${3//%N/$n}" "$work/$1.main" || fail "$1: the main screen does not show ${3//%N/$n}"
  echo "$n"
}

# --- best = start = end ----------------------------------------------------------
image="$work/equal.img"
new_image at-mfm "$image" --interleave 2
run_script "$image" "key F2
expect Interleave-Start:  2 Interleave-Finished:  2, it called \"Current Interleave\"
expect OK, interleaveactions not breaked, so the begin is equal with ending.
expect Now check the report for the best interleave.
expect The best Interleavelevel is  2 !!!  Your Disk runs with 100% Speed.
expect-not at the begin!
expect-attr 1 1 120 73
expect-attr 1 25 120 80
key Space
expect Interleave best:  ( 2)    Current is  ( 2)
expect Interleave ok, no adjustment recommended
key F2
expect The Analysis just done, touch a key or <Esc> for Exit
expect-attr 1 1 120 75
expect The best Interleavelevel is  2 !!!  Your Disk runs with 100% Speed.
key Esc
expect Interleave ok, no adjustment recommended
key Esc" "$work/equal.trace"
# The second F2 measured nothing: all the requests are the first one's.
[ "$(timings "$work/equal.trace" "$(profile_field at-mfm heads)" 50 | wc -l)" = 1 ] || fail "the second F2 measured again"
same_export "$image" "best = start = end"
echo "ok best = start = end: 100 %, begin equal with ending; the second F2 shows the earlier result"

# --- the end slower than the best, the start already at it ------------------------
image="$work/end.img"
new_image at-mfm "$image"
run_script "$image" "$(partial_adjustment 2)
key F2
expect Interleave-Start:  2 Interleave-Finished:  3, it called \"Current Interleave\"
expect Attention, you may breaked a Interleave-Adjustment. So ZEB-Anylysis notice
expect two different Results. The \"ending\" will report as current Interleave !!!
expect-not at the begin!
dump $work/end.analysis
key Space
expect Interleave best:  ( 2)    Current is  ( 3)
expect Adjustment recommended!
dump $work/end.main
key Esc"
percent=$(slower end '\.' "Only %N% Speed.  Adjustment recommended!")
same_export "$image" "differing end"
echo "ok differing end: $percent %, two different results, main screen advises to adjust"

# --- the end at the best, the start slower; then the whole disk at the best -------
image="$work/start.img"
new_image at-mfm "$image" --interleave 2
run_script "$image" "$(partial_adjustment 3)
key F2
expect Interleave-Start:  3 Interleave-Finished:  2, it called \"Current Interleave\"
expect Attention, you may breaked a Interleave-Adjustment. So ZEB-Anylysis notice
expect % Speed at the begin!
dump $work/start.analysis
key Space
expect Interleave best:  ( 2)    Current is  ( 2)
expect Starting-Speed only
dump $work/start.main
key F4
type 2
key F2
expect Interleave just adjusted.
key F2
expect Interleave-Start:  2 Interleave-Finished:  2, it called \"Current Interleave\"
expect OK, interleaveactions not breaked, so the begin is equal with ending.
expect-not ZEB-Anylysis notice
expect The best Interleavelevel is  2 !!!  Your Disk runs with 100% Speed.
expect-not at the begin!
key Space
expect Interleave ok, no adjustment recommended
key Esc"
percent=$(slower start ' at the begin!' "Starting-Speed only %N%, please adjust!")
same_export "$image" "end already at the best"
echo "ok end at the best: $percent % at the begin; after the adjustment the report is clean again"
