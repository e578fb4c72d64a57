#!/usr/bin/env bash
# The window's two figures on a display of its own (Xvfb): the CPU time of a
# `korvalin --window` left idle at its main prompt (goal < 2 % of a core; the
# window looks at the screen 70 times a second and draws only what changed),
# and the frame time of a full redraw at scale 2 (goal < 2 ms).
# Usage: bench/window_bench.sh [build-dir] [seconds]
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
seconds="${2:-10}"
source "$(dirname "$0")/../tests/e2e/xvfb_helpers.bash"

"$build/korvalin-disk" create "$work/c.img" >/dev/null
"$build/korvalin" --window --scale 2 --disk0 "$work/c.img" --help-dir "$(dirname "$0")/../data" &
kpid=$!
for _ in $(seq 100); do xdotool search --name '^KORVALIN' >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1  # the main screen
ticks() { awk '{print $14 + $15}' "/proc/$kpid/stat"; }
hz="$(getconf CLK_TCK)"
before="$(ticks)"
sleep "$seconds"
after="$(ticks)"
awk -v b="$before" -v a="$after" -v hz="$hz" -v s="$seconds" 'BEGIN {
  cpu = (a - b) / hz
  printf "window idle at the main prompt: %.2f CPU seconds in %d s (%.2f %% of a core)\n", cpu, s, 100 * cpu / s }'
"$build/korvalin-window-bench"
