#!/usr/bin/env bash
# Draws the README's pictures of the program with its own screenshots, from
# headless runs on fresh disks: the main screen after the format analysis,
# the interleave analysis with its bar graph, the adjustment's break dialog,
# the help viewer and the DISK ERROR box; and the desktop icon from the
# analysis (data/icons).
# Usage: scripts/screenshots.sh [OUTPUT-DIR]   (default docs/screens; needs a build)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screens}"
bin="${KORVALIN_BIN_DIR:-build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# shot NAME SCRIPT [DEFECT-ARGS...]: runs SCRIPT on a fresh at-mfm disk; its
# `screenshot` line writes NAME.png
shot() {
  local name=$1 text=$2
  shift 2
  "$bin/korvalin-disk" create "$work/$name.img" >/dev/null
  [ $# -eq 0 ] || "$bin/korvalin-disk" defect "$work/$name.img" add "$@" >/dev/null
  printf '%s\n' "${text//@/$out/$name.png}" >"$work/$name.script"
  "$bin/korvalin" --script "$work/$name.script" --disk0 "$work/$name.img" --help-dir data
  echo "$out/$name.png"
}

shot main "key F3
screenshot @
key Esc"
shot analysis "key F3
key F2
screenshot @
key Esc
key Esc"
shot adjustment "key F4
type 2
key F2
interrupt 20000 Space
screenshot @
key F6
key Esc"
shot help "key F6
key F2
screenshot @
key Esc
key Esc
key Esc"
shot disk-error "key F3
screenshot @
key Space
key Esc" --track 2361 --sector 3 --kind read

# The desktop icon: the bar graph of the interleave analysis, cut from its
# screenshot, framed as the screen frames it, at the sizes the desktop asks for.
for size in 48 128; do
  convert "$out/analysis.png" -crop 340x256+342+96 +repage -background black -gravity center \
    -extent 372x372 -bordercolor white -border 10 -bordercolor none -border 6 \
    -resize "${size}x${size}" -strip "data/icons/korvalin-$size.png"
  echo "data/icons/korvalin-$size.png"
done
