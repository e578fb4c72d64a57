# A geometry of one's own behind the translating XT RLL controller
# (xt-rll-adapted, 820/4/17 on 537/4/26): its test and end tracks step to the
# next cylinder inside every rewrite, its start track does not. The fresh
# disk, all at the factory factor 3, must be recognised as that at both ends
# (no warning of a broken-off adjustment), as a real controller that looks for
# the next ID while the DMA still fills its buffer tells factor 3 from 1 and 2.
source "$SRC/tests/e2e/analysis_helpers.bash"

image="$work/own.img"
"$KORVALIN_DISK" create "$image" --profile xt-rll-adapted --geometry 820/4/17 --physical 537/4/26 --content zero
printf 'key F2\nexpect Analysis ready. Now press a key ...\nexpect OK, interleaveactions not breaked, so the begin is equal with ending.\ndump %s\nkey Space\nkey Esc\n' \
  "$work/screen" >"$work/f2"
"$KORVALIN" --script "$work/f2" --disk0 "$image" --report "$work/report.json" >/dev/null 2>"$work/err" ||
  { cat "$work/err" "$work/screen" >&2; fail "F2 on the disk of its own geometry"; }
jq -e '.interleave_analysis | .start_index.interleave == 3 and .end_index.interleave == 3 and .best == 3
  and .timing_table[2].ticks * 2 < .timing_table[1].ticks' "$work/report.json" >/dev/null ||
  fail "the factory factor not told apart: $(jq -c '.interleave_analysis | {start_index, end_index, best}' "$work/report.json")"
grep -q 'Interleave-Start:  3 Interleave-Finished:  3' "$work/screen" || fail "the report screen: $(sed -n 3p "$work/screen")"
echo "ok a geometry of one's own: start and end at 3, told from 1 and 2"
