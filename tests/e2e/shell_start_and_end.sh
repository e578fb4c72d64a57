# The main screen right after start-up on the default drive, the normal end
# on Esc, and the drives that start-up refuses before it touches them.
source "$SRC/tests/e2e/shell_helpers.bash"

image="$work/c.img"
new_image at-mfm "$image"
rc=$(run_any "$image" "$(cat <<'SCRIPT'
expect LOC.DRIVE: C: with 21.4 MB. 17 Sectors per Track
expect  615 Cylinders, Result of  2460 Tracks at all.
expect There are  4 Heads available. Analysis required!
expect-attr 56 11 137 9
expect TYPE Make the Formattest!  PHY: .. Sec .... Cyl.
expect Interleave best:  (..)    Current is  (..)
expect =>
key Esc
expect ZEB finish.
expect-not KORVALIN Version
SCRIPT
)")
expect_code "$rc" 0 "Esc at the main prompt"
grep -q '^ZEB finish\. *$' "$work/screen" || fail "no line of its own with ZEB finish."
[ "$(disk_requests)" -eq 1 ] || fail "start-up and end made other requests than function 08h"
[ "$(disk_requests '.ah == 8 and .drive == 128')" -eq 1 ] || fail "no function 08h for drive 80h"
same_export "$image"
echo "ok start-up screen and normal end"

# "D:" without a second disk: refused on the command line, one line, exit
# code 2, before the emulated PC starts (the program's own refusal of a drive
# the BIOS does not report is tested in shell_startup_test).
rm -f "$work/trace"
rc=$(run_any "$image" "key Esc" -- D:)
expect_code "$rc" 2 "D: without a second disk"
[ "$(cat "$work/stderr")" = "korvalin: D: selects the second hard disk, but no --disk1 IMAGE is given" ] ||
  fail "no message for the missing second disk"
[ ! -s "$work/trace" ] || fail "disk requests for a missing second disk"
same_export "$image"
echo "ok D: without a second disk"

# With a second disk, "d:" selects it.
second="$work/d.img"
new_image at-rll "$second"
rc=$(run_any "$image" "$(printf 'expect LOC.DRIVE: D: with 32.7 MB. 26 Sectors per Track\nkey Esc')" --disk1 "$second" -- d:)
expect_code "$rc" 0 "d: with a second disk"
echo "ok drive selection"
