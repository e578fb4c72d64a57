# A sector of the format test's window that cannot be read: the test stops
# before it fills or formats anything, the failure is shown on the main screen,
# the test counts as not done, and the data is kept.
source "$SRC/tests/e2e/shell_helpers.bash"

image="$work/c.img"
new_image at-mfm "$image"
# Logical track 2361 (cylinder 590, head 1) is the count track's neighbour.
"$KORVALIN_DISK" defect "$image" add --track 2361 --sector 3 --kind read >/dev/null
rc=$(run_any "$image" "$(cat <<'SCRIPT'
key F3
expect DISK ERROR
expect Read failed: Cylinder 590, Head 1, Sector 3
expect BIOS status 10h
key Space
expect-not DISK ERROR
expect TYPE Make the Formattest!
key Esc
SCRIPT
)")
expect_code "$rc" 0 "F3 with a read defect"
[ "$(disk_requests '.ah == 5')" -eq 0 ] || fail "a track was formatted although the window was not held"
[ "$(disk_requests '.ah == 3 and .al == 1')" -eq 0 ] || fail "sectors were filled although the window was not held"
same_export "$image"
echo "ok a read defect stops the format test safely"

# A transient defect is absorbed by the retries: the test goes through.
image="$work/t.img"
new_image at-mfm "$image"
"$KORVALIN_DISK" defect "$image" add --track 2360 --sector 5 --kind transient >/dev/null
rc=$(run_any "$image" "$(printf 'key F3\nexpect MFM-1:1 Normal TYP 1\nexpect-not DISK ERROR\nkey Esc')")
expect_code "$rc" 0 "F3 with a transient defect"
[ "$(disk_requests '.ah == 0')" -ge 2 ] || fail "no drive reset before the retries"
same_export "$image"
echo "ok a transient defect is absorbed"
