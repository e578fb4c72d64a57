# The era's measurements against KORVALIN's (docs/period-measurements.md): every
# measurement of the record, and the Compaq Deskpro (8086) of its Compaq
# source, in the table; every combination of the table composed from the
# catalogue, the program's own analysis (F2) run on a fresh image of it at
# --speed max, and each row held to the table: KORVALIN's figures as printed,
# within 15 % of the era's, the best factor where the era names one. The
# drives' table is held to the catalogue.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}" "${SRC:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
doc="$SRC/docs/period-measurements.md"

# The F2 rows, one per line: the table's cells separated by tabs.
rows() {
  awk '/<!-- F2 rows/ { on = 1; next } /<!-- end of F2 rows/ { on = 0 }
       on && /^\| / && !/^\| record/ && !/^\|---/ {
         n = split($0, c, "|"); line = ""
         for (i = 2; i < n; i++) { gsub(/^ +| +$/, "", c[i]); line = line (i > 2 ? "\t" : "") c[i] }
         print line }' "$doc"
}
rows >"$work/rows"
# Every measurement the table must hold: the record's, and the Compaq
# Deskpro (8086) row of its Compaq source (diskperf.txt, 1986).
while IFS='|' read -r record factors; do
  for k in $factors; do
    awk -F'\t' -v r="$record" -v k="$k" '$1 == r && $5 == k { found = 1 } END { exit !found }' "$work/rows" ||
      fail "the table has no row for \"$record\" at $k"
  done
done <<'EOF'
arithmetic: one track per 2 revolutions|2
arithmetic: one track per 3 revolutions|3
arithmetic: one track per 4 revolutions|4
arithmetic: one track per 5 revolutions|5
arithmetic: one track per 6 revolutions|6
Compaq Deskpro 286, Compaq's AT controller, MFM 17|2 3
Compaq Portable, controller not stated, MFM 17|2 3 4 5 6
Compaq Deskpro (8086, 7.14 MHz), controller not stated, MFM 17|3 4 5 6
IBM PC/XT 5160, Seagate 30 MB RLL (ST-238R class)|3 4
IBM PC 5150, WD1002 (XT), ST-225: 3:1 best, "about 130 KB/s"|3
XT class, Everex 20 MB MFM, before re-interleaving|2
XT class, Everex 20 MB MFM, after re-interleaving|6
XT class, Adaptec ACB-2070A: 3:1, "equal to MFM at 2:1"|3
Compaq Portable, 8-bit WD RLL / ST-238: asked for 1:1, kept 4:1|1
EOF

# One F2 for each combination, all at once.
printf 'key F2\nexpect Analysis ready. Now press a key ...\nkey Space\nkey Esc\n' >"$work/f2"
cut -f2-4 "$work/rows" | sort -u >"$work/combinations"
while IFS=$'\t' read -r machine controller drive; do
  name="$machine+$controller+$drive"
  (
    "$KORVALIN_DISK" create "$work/$name.img" --machine "$machine" --controller "$controller" --drive "$drive" \
      --content zero &&
      "$KORVALIN" --script "$work/f2" --disk0 "$work/$name.img" --report "$work/$name.json" >"$work/$name.out" 2>&1
  ) || echo "$name" >>"$work/failed" &
done <"$work/combinations"
wait
[ ! -e "$work/failed" ] || fail "F2 did not complete on $(cat "$work/failed")"

# figure REPORT FACTOR FIELD: the factor's entry of the timing table
figure() { jq -r --argjson k "$2" ".interleave_analysis.timing_table[\$k - 1].$3" "$1"; }

# Each row as KORVALIN gives it; on any difference the whole table is shown as
# it should read, for the document.
checked=0 wrong=0
: >"$work/table"
while IFS=$'\t' read -r record machine controller drive factor era era_rev kb rev off era_best best; do
  report="$work/$machine+$controller+$drive.json"
  what="$record at $factor"
  got_kb=$(printf '%.1f' "$(figure "$report" "$factor" exact_kb_per_s)")
  got_rev=$(printf '%.3f' "$(figure "$report" "$factor" revolutions_per_track)")
  got_best=$(jq -r '.interleave_analysis.best' "$report")
  era_kb=$era
  case "$era" in
    "as at "*)
      # A controller that lays a tighter factor as another: the two time alike.
      other=${era#as at }
      era_kb=$(printf '%.1f' "$(figure "$report" "$other" exact_kb_per_s)")
      test_track=$(($(jq -r '.geometry.tracks' "$report") - 50))
      laid=$("$KORVALIN_DISK" layout "$work/$machine+$controller+$drive.img" --track "$test_track" --json |
        jq -r '.tracks[0].interleave')
      [ "$laid" = "$other" ] || fail "$what: the test area was left at $laid:1, not at $other:1"
      ;;
  esac
  got_off=$(awk -v k="$got_kb" -v e="$era_kb" 'BEGIN { printf "%+.1f %%", 100 * (k - e) / e }')
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$record" "$machine" "$controller" \
    "$drive" "$factor" "$era" "$era_rev" "$got_kb" "$got_rev" "$got_off" "$era_best" "$got_best" >>"$work/table"
  if [ "$got_kb $got_rev $got_off $got_best" != "$kb $rev $off $best" ]; then
    echo "$what: KORVALIN gives $got_kb KB/s, $got_rev revolutions a track ($got_off), best $got_best;" \
      "the table says $kb, $rev ($off), $best" >&2
    wrong=$((wrong + 1))
  fi
  awk -v k="$got_kb" -v e="$era_kb" 'BEGIN { d = (k - e) / e; if (d < 0) d = -d; exit !(d <= 0.15) }' ||
    fail "$what: KORVALIN's $got_kb KB/s is more than 15 % from the era's $era_kb"
  if [ "$era_best" != "—" ]; then
    [ "$got_best" = "$era_best" ] || fail "$what: KORVALIN finds $got_best best, the era $era_best"
  fi
  checked=$((checked + 1))
done <"$work/rows"
if [ "$wrong" -gt 0 ]; then
  echo "the rows as KORVALIN gives them:" >&2
  cat "$work/table" >&2
  fail "$wrong rows of $doc differ from what KORVALIN gives"
fi
echo "ok $checked rows of the era's interleave measurements"

# The drives: geometry, rpm, sectors and seek figures as the catalogue has them.
"$KORVALIN_DISK" drives --json >"$work/drives.json"
awk '/^## Drives/ { on = 1; next } on && /^\| / && !/^\| record/ && !/^\|---/' "$doc" |
  while IFS='|' read -r _ record name ch rpm sectors one average full _; do
    name=$(echo $name)
    ms() { echo "$1" | sed 's/ ms.*//; s/^ *//'; }
    read -r geometry r s t a f < <(jq -r --arg n "$name" '.drives[] | select(.name == $n) |
      "\(.cylinders)/\(.heads) \(.rpm) \(.sectors) \(.track_to_track_ms) \(.average_ms) \(.full_stroke_ms)"' \
      "$work/drives.json")
    got="$geometry $r $s $(printf '%.1f %.1f %.1f' "$t" "$a" "$f")"
    want="$(echo $ch) $(echo $rpm) $(echo $sectors) $(printf '%.1f %.1f %.1f' "$(ms "$one")" "$(ms "$average")" "$(ms "$full")")"
    [ "$got" = "$want" ] || fail "drive $name: the catalogue has $got, the table $want"
  done
echo "ok the drives' table"
