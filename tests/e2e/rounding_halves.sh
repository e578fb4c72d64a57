# Figures shown with no decimals round a half up, as the period's runtime
# did. The adjustment screen's remaining percentage: on at-mfm-40 (4920
# tracks) the step for track 369 leaves 92.5 % and shows 93. A read defect
# two tracks further on stops the run right after that step, so the screen
# keeps its figure.
source "$SRC/tests/e2e/shell_helpers.bash"

image="$work/c.img"
new_image at-mfm-40 "$image"
"$KORVALIN_DISK" defect "$image" add --track 372 --sector 1 --kind read >/dev/null
rc=$(run_any "$image" "$(cat <<'SCRIPT'
key F4
type 2
key F2
expect DISK ERROR
expect Read failed: Cylinder 62, Head 0, Sector 1
expect Remain:  93%
key Space
key Esc
SCRIPT
)")
expect_code "$rc" 0 "adjustment stopped after track 369"
same_export "$image"
echo "ok 92.5 % remaining shows 93"

# The main screen's physical cylinder count rounds the same way: a
# translating disk of 65/4/17 on 26 positions a track gives 1105 / 26 = 42.5
# and shows 43.
image="$work/adapted.img"
"$KORVALIN_DISK" create "$image" --profile xt-rll-adapted --geometry 65/4/17 --physical 43/4/26 >/dev/null
"$KORVALIN_DISK" export "$image" "$image.before"
rc=$(run_any "$image" "$(printf 'key F3\nexpect PHY: 26 Sec   43 Cyl.\nkey Esc')")
expect_code "$rc" 0 "physical cylinders of 42.5"
same_export "$image"
echo "ok 42.5 physical cylinders show 43"
