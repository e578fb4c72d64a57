# F4, a typed interleave and F2 reformat the whole disk: from the first track
# of cylinder 1 (the fourth on a translating controller) to the third from the
# end, each track read, formatted and written once, and every byte kept.
source "$SRC/tests/e2e/adjust_helpers.bash"

adjust_profile() {
  local profile=$1 new=$2 start_extra=$3
  local C H S old image="$work/$profile.img"
  C=$(profile_field "$profile" cylinders)
  H=$(profile_field "$profile" heads)
  S=$(profile_field "$profile" sectors)
  old=$(profile_field "$profile" factory_interleave)
  local first=$((H + start_extra)) last=$((C * H - 3))

  new_image "$profile" "$image"
  run_script "$image" "$(adjust_script "$new")" "$work/$profile.trace"
  same_export "$image"
  check_adjusted "$image" "$new" "$old" "$first" "$last"
  check_trace "$work/$profile.trace" "$H" "$S" "$first" "$last" "$new"
  # info names the tracks left at the old factor, and why.
  local a b tracks
  read -r a b <<<"$(adjusted_run "$image" "$new" "$old")"
  "$KORVALIN_DISK" info "$image" --json >"$work/info.json"
  tracks=$(jq .physical_tracks "$work/info.json")
  jq -e --argjson a "$a" --argjson b "$b" --argjson t "$tracks" --argjson first "$first" --argjson last "$last" '
    .adjustment | .first == $a and .last == $b and .first_logical == $first and .last_logical == $last
    and ([.untouched[] | [.first, .last]] == [[0, $a - 1], [$b + 1, $t - 1]])
    and (.why | test("start track.*third from the end"))' "$work/info.json" >/dev/null ||
    fail "$profile: info's untouched tracks: $(jq -c .adjustment "$work/info.json")"
  "$KORVALIN_DISK" info "$image" | grep -q "^untouched    tracks 0-$((a - 1)) (.*) and $((b + 1))-$((tracks - 1)) (.*) keep the interleave they have: the adjustment reformats logical tracks $first-$last only" ||
    fail "$profile: info text: $("$KORVALIN_DISK" info "$image" | grep untouched)"
  echo "ok $profile: tracks $first..$last at $new"
}

adjust_profile at-mfm 5 0
adjust_profile xt-rll-adapted 5 3
adjust_profile esdi 5 0
