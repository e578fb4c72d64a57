# F3 on a plain and on a translating drive: the class on the main screen, the
# count track left with interleave 7, every byte kept; a second F3 only
# flashes; a format that fits no class ends the program with the data back;
# typed text ended by F3 opens the help and runs no analysis.
source "$SRC/tests/e2e/shell_helpers.bash"

format_script() {
  cat <<SCRIPT
key F3
expect $1
expect PHY: $2 Sec  615 Cyl.
expect-attr 16 12 15 50
key F3
expect $1
key Esc
SCRIPT
}

# check_f3 PROFILE CLASS-TEXT PHYSICAL COUNT-TRACK
check_f3() {
  local image="$work/$1.img" rc
  new_image "$1" "$image"
  rc=$(run_any "$image" "$(format_script "$2" "$3")")
  expect_code "$rc" 0 "F3 on $1"
  same_export "$image"
  # The count track (or the physical track that holds its first sector) now has interleave 7.
  "$KORVALIN_DISK" layout "$image" --json | jq -e --argjson t "$4" '
    [.tracks[] | select(.logical_first <= $t and $t <= .logical_last) | .interleave] | index(7) != null' \
    >/dev/null || fail "$1: the count track $4 does not carry interleave 7"
  # The second F3 made no disk request: the last request is the format test's
  # write-back, and the 1000 Hz tone of the flash follows it.
  jq -s -e '(map(.int == "13h") | rindex(true)) < (map(.tone_hz == 1000) | index(true))' "$work/trace" \
    >/dev/null || fail "$1: the second F3 did not flash, or touched the disk"
  [ "$(disk_requests '.ah == 5')" -eq 1 ] || fail "$1: more than one format"
  echo "ok F3 on $1"
}

check_f3 at-mfm "MFM-1:1 Normal TYP 1" 17 2360
check_f3 xt-rll-adapted "RLL-2:3 Adapted DISK" 26 3660

image="$work/odd.img"
new_image odd-18 "$image"
rc=$(run_any "$image" "$(printf 'key F3\nexpect Incompatible Sektorformat')")
expect_code "$rc" 0 "F3 on odd-18"
grep -q '^Incompatible Sektorformat *$' "$work/screen" || fail "no line with the fatal message"
same_export "$image"
echo "ok odd-18 is incompatible"

image="$work/typed.img"
new_image at-mfm "$image"
rc=$(run_any "$image" "$(printf 'type FORMAT\nkey F3\nexpect LEAFMARK\nkey Esc\nexpect TYPE Make the Formattest!\nkey Esc\nexpect ZEB finish.')")
expect_code "$rc" 0 "typed text ended by F3"
[ "$(disk_requests)" -eq 1 ] || fail "typed text ended by F3 ran the format analysis"
echo "ok typed text goes to the help"
