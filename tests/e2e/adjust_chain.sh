# F1 at the main prompt: after both analyses the selection takes the analysed
# best without asking and adjusts the disk; a disk that already runs at its
# best is adjusted only after the confirmation.
source "$SRC/tests/e2e/adjust_helpers.bash"

best=$(profile_field at-mfm optimal_interleave)
factory=$(profile_field at-mfm factory_interleave)

image="$work/chain.img"
new_image at-mfm "$image"
run_script "$image" "key F1
expect Interleave just adjusted.
expect Current is  ( $best)
expect-not ARE YOU SURE?
key Esc"
same_export "$image"
check_adjusted "$image" "$best" "$factory" 4 2457
echo "ok F1 adjusts to $best"

# formats_on TRACE TRACK: how many formats the trace has for a track of at-mfm
formats_on() {
  jq -s --argjson t "$2" '[.[] | select(.int == "13h" and .ah == 5 and .cylinder * 4 + .head == $t)] | length' "$1"
}

for answer in F6 F1; do
  image="$work/at-best-$answer.img"
  "$KORVALIN_DISK" create "$image" --profile at-mfm --interleave "$best" >/dev/null
  "$KORVALIN_DISK" export "$image" "$image.before"
  if [ "$answer" = F6 ]; then outcome="expect-not Interleave just adjusted."; else outcome="expect Interleave just adjusted."; fi
  run_script "$image" "key F1
expect ARE YOU SURE? Interleave already OK!
expect-attr 23 18 120 36
key $answer
$outcome
key Esc" "$work/$answer.trace"
  same_export "$image"
  n=$(formats_on "$work/$answer.trace" 4)
  if [ "$answer" = F6 ]; then
    [ "$n" = 0 ] || fail "declined confirmation: track 4 was formatted"
  else
    [ "$n" = 1 ] && [ "$(formats_on "$work/$answer.trace" 2457)" = 1 ] || fail "confirmed run: track 4 formatted $n times"
  fi
  echo "ok confirmation answered with $answer"
done
