#!/usr/bin/env bash
# The toolkit through a script: a dialog opens its window over the main
# screen, its input line is edited, and closing it gives back the screen
# exactly, every character and attribute.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$KORVALIN_DISK" create "$work/c.img" >/dev/null
cat >"$work/script" <<SCRIPT
dump $work/before.txt
dump-attrs $work/before.attr
key F4
expect Interleave-Factor Selection:
type 7
key Left Ins
type 1
key Ins
type 3
key Home Right Del
type 2
expect-attr 25 15 0x78 51
key Enter
expect F2: Adjust manual to own Interleave-Value (12)
key Esc
dump $work/after.txt
dump-attrs $work/after.attr
key Esc
expect ZEB finish.
SCRIPT
"$KORVALIN" --script "$work/script" --disk0 "$work/c.img" --help-dir "$SRC/data"
cmp "$work/before.txt" "$work/after.txt"
cmp "$work/before.attr" "$work/after.attr"
echo "window opened, input edited to 12, screen given back exactly"
