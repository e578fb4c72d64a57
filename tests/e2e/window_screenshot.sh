#!/usr/bin/env bash
# Screenshots without a display: the script's `screenshot` and --screenshot
# draw the same picture of the same screen; without the VGA font nothing runs.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# png_size FILE: "WIDTH HEIGHT" from the PNG's header
png_size() {
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$1 is no PNG"
  od -An -tu1 -j16 -N8 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

"$KORVALIN_DISK" create "$work/c.img" >/dev/null
cat >"$work/script" <<SCRIPT
key F3
key F2
screenshot $work/f2.png
key Esc
screenshot $work/main.png
key Esc
screenshot $work/end-script.png
SCRIPT
"$KORVALIN" --script "$work/script" --disk0 "$work/c.img" --help-dir "$SRC/data" --screenshot "$work/end.png"
for f in f2 main end; do [ "$(png_size "$work/$f.png")" = "720 400" ] || fail "$f.png is not 720 x 400"; done
cmp -s "$work/end.png" "$work/end-script.png" || fail "--screenshot and the script's last screenshot differ"
cmp -s "$work/f2.png" "$work/main.png" && fail "the analysis and the main screen give the same picture"
[ "$(stat -c %s "$work/f2.png")" -lt 20000 ] || fail "a screen of text takes more than 20 KB"

# Without the font: one line naming it, exit 2, no disk created.
set +e
KORVALIN_FONT="$work/no-font.psf.gz" "$KORVALIN" --script /dev/null --disk0 "$work/new.img" \
  --screenshot "$work/x.png" 2>"$work/err"
rc=$?
set -e
[ "$rc" = 2 ] || fail "missing font: exit $rc"
[ "$(wc -l <"$work/err")" = 1 ] && grep -qF "no-font.psf.gz" "$work/err" || { cat "$work/err" >&2; fail "missing font: not one line naming it"; }
[ ! -e "$work/new.img" ] || fail "missing font: a disk was created"

# A screenshot that cannot be written is refused before the run, like a dump.
set +e
printf 'screenshot %s\nkey Esc\n' "$work/no/such/dir/x.png" |
  "$KORVALIN" --script - --disk0 "$work/c.img" --help-dir "$SRC/data" 2>"$work/err"
rc=$?
set -e
[ "$rc" = 2 ] && grep -qF "script line 1: " "$work/err" || { cat "$work/err" >&2; fail "unwritable screenshot: exit $rc"; }

# Never onto the run's disk image, by --screenshot or by the script.
cp "$work/c.img" "$work/c.copy"
for how in option script; do
  set +e
  if [ $how = option ]; then
    "$KORVALIN" --script /dev/null --disk0 "$work/c.img" --screenshot "$work/c.img" 2>"$work/err"
  else
    printf 'screenshot %s\n' "$work/c.img" | "$KORVALIN" --script - --disk0 "$work/c.img" 2>"$work/err"
  fi
  rc=$?
  set -e
  [ "$rc" = 2 ] || { cat "$work/err" >&2; fail "screenshot onto the image ($how): exit $rc"; }
  cmp -s "$work/c.img" "$work/c.copy" || fail "screenshot onto the image ($how) changed it"
done
echo ok
