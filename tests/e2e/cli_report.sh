# --report: one JSON document at the end of every run, checked against the
# profile's numbers, the disk's layout and the trace.
source "$SRC/tests/e2e/adjust_helpers.bash"

best=$(profile_field at-mfm optimal_interleave)
factory=$(profile_field at-mfm factory_interleave)

# report_run IMAGE SCRIPT-TEXT [ARGS...]: the run's exit code; its report in
# $work/report.json, its trace in $work/trace
report_run() {
  local image=$1 text=$2
  shift 2
  printf '%s\n' "$text" >"$work/script"
  rm -f "$work/report.json"
  local rc=0
  "$KORVALIN" --script "$work/script" --disk0 "$image" --report "$work/report.json" --trace "$work/trace" "$@" \
    2>"$work/stderr" || rc=$?
  echo "$rc"
}
check() {  # check JQ-EXPRESSION WHAT: the report makes the expression true
  jq -e "$1" "$work/report.json" >/dev/null || { jq -c . "$work/report.json" >&2; fail "report: $2"; }
}

# F1: both analyses and an adjustment that reaches the last track.
image="$work/chain.img"
new_image at-mfm "$image"
rc=$(report_run "$image" "key F1
expect Interleave just adjusted.
key Esc")
[ "$rc" = 0 ] || fail "F1 ended with $rc"
check '.exit_code == 0 and .profile == "at-mfm" and .drive == 128' "run"
check '.geometry == {"cylinders":615,"heads":4,"sectors":17,"tracks":2460}' "geometry"
check '.format_analysis == {"physical_sectors":17,"class":1,"text":"MFM-1:1 Normal TYP 1"}' "format analysis"
check ".interleave_analysis | .completed and .best == $best and .current == $best and .speed_percent < 100" "results"
check '.interleave_analysis.timing_table | length == 16 and (map(.interleave) == [range(1;17)])
       and all(.[]; .ticks > 0 and .kb_per_s > 0)' "timing table"
# The best factor has the fewest ticks; the end index is matched to the factory interleave.
check "(.interleave_analysis.timing_table | min_by(.ticks).interleave) == $best" "best has fewest ticks"
check ".interleave_analysis | (.start_index.interleave == $factory) and (.end_index.interleave == $factory)
       and .test_index.ticks > 0 and .end_index.kb_per_s > 0" "indices"
check ".adjustments == [{\"interleave\":$best,\"first_track\":4,\"last_track_planned\":2457,
       \"last_track_reached\":2457,\"tracks_done\":2454,\"completed\":true}]" "adjustment"
check '.failed_requests == [] and .lost_sectors == [] and .stopped == null' "no failures"
check '.emulated_seconds > 100 and .wall_seconds >= 0' "times"
same_export "$image"
echo "ok F1 report"

# A format that fits no class: the sectors counted, no class, no text.
image="$work/odd.img"
new_image odd-18 "$image"
rc=$(report_run "$image" "key F3
expect Incompatible Sektorformat")
[ "$rc" = 0 ] || fail "F3 on odd-18 ended with $rc"
check '.format_analysis == {"physical_sectors":18,"class":null,"text":null}' "incompatible format"
check '.adjustments == [] and .interleave_analysis.completed == false' "nothing after the format test"
echo "ok odd-18 report"

# A broken adjustment: its last track is the last one the layout shows at 5.
image="$work/break.img"
new_image at-mfm "$image"
rc=$(report_run "$image" "key F4
type 5
key F2
interrupt 10000 Space
expect Illegal interrupt support, really?
key F6
expect Adjustment just interrupted!
key Esc")
[ "$rc" = 0 ] || fail "the broken adjustment ended with $rc"
read -r first last <<<"$(adjusted_run "$image" 5 "$factory" 2360)"
check ".adjustments == [{\"interleave\":5,\"first_track\":4,\"last_track_planned\":2457,
       \"last_track_reached\":$last,\"tracks_done\":$((last - first + 1)),\"completed\":false}]" "broken adjustment"
check '.interleave_analysis.completed == false and .interleave_analysis.best == null' "no analysis"
same_export "$image"
echo "ok broken adjustment report: tracks $first..$last"

# A write defect: the failed request after its retries and the lost sector,
# the same sector as the trace's lost line.
image="$work/defect.img"
new_image at-mfm "$image"
"$KORVALIN_DISK" defect "$image" add --track 1000 --sector 9 --kind write
rc=$(report_run "$image" "key F4
type 5
key F2
expect BIOS status CCh
key Space
key Esc")
[ "$rc" = 0 ] || fail "the defect run ended with $rc"
check '.failed_requests | length >= 1 and any(.[]; .request == "write" and .ah == 3 and .cylinder == 250
       and .head == 0 and .status == 204)' "failed write"
check '.lost_sectors == [{"drive":128,"cylinder":250,"head":0,"sector":9,"lba":17008}]' "lost sector"
[ "$(jq -c 'select(.lost) | .lost' "$work/trace")" = "$(jq -c '.lost_sectors[]' "$work/report.json")" ] ||
  fail "report and trace name different lost sectors"
check '.adjustments[0].completed == false and .adjustments[0].last_track_reached >= 1000' "defect adjustment"
echo "ok defect report"

# A power failure and a signal end the run at once or at a safe point; the
# report is written either way.
image="$work/power.img"
new_image at-mfm "$image"
rc=$(report_run "$image" "key F4
type 5
key F2
key Esc" --power-fail-after 2000)
[ "$rc" = 9 ] || fail "power failure ended with $rc"
check '.exit_code == 9 and .adjustments[0].completed == false and .adjustments[0].tracks_done > 0' "power failure"
printf 'key F4\ntype 5\nkey F2\nkey Esc\n' >"$work/script"
"$KORVALIN" --script "$work/script" --disk0 "$image" --report "$work/report.json" --speed 1 2>"$work/stderr" &
pid=$!
sleep 2
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
[ "$rc" = 143 ] || { cat "$work/stderr" >&2; fail "SIGTERM ended with $rc"; }
# Where the stop lands (the format test or the adjustment) depends on the host's pace.
check '.exit_code == 143 and (.stopped | type) == "string" and all(.adjustments[]; .completed == false)' "signal"
echo "ok power failure and signal reports"
