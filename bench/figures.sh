#!/usr/bin/env bash
# The four figures of KORVALIN, each as a line a person can read:
#   1. the whole optimise chain (F1) on at-mfm at --speed max: wall and emulated seconds;
#   2. the adjustment of the big profile against its floor and against cp of its image, in one
#      run, medians of five rounds (goals: at most 1.5 times the floor, under 0.6 times cp);
#   3. the peak memory of that run (goal: < 64 MB);
#   4. the CPU a program idle at its prompt uses (goal: < 1 % of a core).
# Usage: bench/figures.sh [BUILD-DIR]   (default: ./build; build it with scripts/test first)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
for tool in bc /usr/bin/time tmux; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install -y bc time tmux" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/korvalin-disk" create "$work/c.img" --profile at-mfm >/dev/null
demo="$("$build/korvalin" --demo --disk0 "$work/c.img" --help-dir "$here/../data")"
echo "$demo" | awk '/^Emulated time/ { gsub(/,/, ""); printf "1. F1 on at-mfm at --speed max: %s s wall, %s s emulated (%s)\n", $7, $3, "'"$(echo "$demo" | tail -1 | sed 's/^Data: //')"'" }'

bench="$(KORVALIN="$build/korvalin" KORVALIN_DISK="$build/korvalin-disk" \
  KORVALIN_ADJUST_FLOOR="$build/korvalin-adjust-floor" bash "$here/adjust_bench.sh" "$build" 5 big)"
line="$(echo "$bench" | grep '^big .*median of')"
field() { echo "$line" | sed -E "s/.*$1 ([0-9.]+)${2:-}.*/\\1/"; }  # field NAME [UNIT]
echo "2. adjustment of big: $(field adjustment ' s') s, floor $(field floor ' s') s, cp $(field cp ' s') s:" \
  "ratio to the floor $(field 'ratio to floor') (goal <= 1.5), to cp $(field 'ratio to cp') (goal < 0.6);" \
  "$(echo "$bench" | grep '^big .*adjustment read' | sed -E 's/^big +//')"
echo "3. peak memory of the big adjustment: $(field 'peak memory') MB (goal < 64 MB)"

idle="$(bash "$here/idle_cpu.sh" "$build" 10)"
echo "4. $idle (goal < 1 %)"
