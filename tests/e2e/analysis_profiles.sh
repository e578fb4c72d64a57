# F2 on a fresh image of every profile: the analysis finds the interleave the
# model makes fastest, recognises the factory interleave the disk has, leaves
# the test area and the count track at the best factor with every byte of
# the disk intact, and the main screen shows both factors.
source "$SRC/tests/e2e/analysis_helpers.bash"

# The factory factor's time is clearly apart when no other factor's time lies
# within 3 ticks of it (ticks from the rates of the analysis screen), apart
# from higher factors with the very same time, which lose the tie anyway.
clearly_apart() {
  local screen=$1 factory=$2 sectors=$3
  sed -n '7,22p' "$screen" | cut -c33-36 | awk -v f="$factory" -v s="$sectors" '
    { rate[NR] = $1 + 0 }
    END {
      c = 7680 * s * 18.2 / 1000
      if (rate[f] == 0) exit 1
      for (j = 1; j <= 16; j++) {
        if (j == f || rate[j] == 0) continue
        if (rate[j] == rate[f] && j > f) continue
        d = c / rate[j] - c / rate[f]
        if (d < 0) d = -d
        if (d < 3) exit 1
      }
    }'
}

checked=0
for name in $(jq -r '.profiles[] | select(.optimal_interleave != null) | .name' <<<"$profiles_json"); do
  best=$(profile_field "$name" optimal_interleave)
  factory=$(profile_field "$name" factory_interleave)
  sectors=$(profile_field "$name" sectors)
  heads=$(profile_field "$name" heads)
  total=$(($(profile_field "$name" cylinders) * heads))
  test_track=$((total - 50)) count_track=$((total - 100))
  image="$work/$name.img"
  new_image "$name" "$image"

  run_script "$image" "key F2
expect Analysis ready. Now press a key ...
dump $work/$name.analysis
key Space
expect Interleave best:  ($(printf '%2d' "$best"))
dump $work/$name.main
key Esc"

  if clearly_apart "$work/$name.analysis" "$factory" "$sectors"; then
    grep -q "Current is  ($(printf '%2d' "$factory"))" "$work/$name.main" ||
      fail "$name: the main screen does not show the factory interleave $factory as current: $(grep 'Current is' "$work/$name.main")"
    current="current $factory"
  else
    current="factory time too close to another to tell"
  fi
  same_export "$image" "$name"

  # The five test-area tracks and the count track carry the best factor;
  # the tracks beyond the area that no format touched keep the factory one.
  formatted=" "
  for d in -2 -1 0 1 2; do
    p=$(physical_track "$name" $((test_track + d)))
    formatted+="$p "
    [ "$(interleave_of "$image" "$p")" = "$best" ] || fail "$name: test-area track $((test_track + d)) (physical $p) is not at $best"
  done
  for d in -4 -3 3 4; do
    p=$(physical_track "$name" $((test_track + d)))
    case "$formatted" in *" $p "*) continue ;; esac
    [ "$(interleave_of "$image" "$p")" = "$factory" ] || fail "$name: track $((test_track + d)) (physical $p) lost its interleave $factory"
  done
  p=$(physical_track "$name" "$count_track")
  [ "$(interleave_of "$image" "$p")" = "$best" ] || fail "$name: the count track (physical $p) is not at $best"

  echo "ok $name: best $best, $current, data and layout as they should be"
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || fail "no profile with an optimum was found"
