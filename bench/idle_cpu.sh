#!/usr/bin/env bash
# Starts korvalin in a tmux pane at 80 x 25, leaves it idle at its main
# prompt for 10 s and prints the CPU time it used (from /proc/PID/stat).
# Goal: well under 1 % of a core.
# Usage: bench/idle_cpu.sh [build-dir] [seconds]
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
seconds="${2:-10}"
work="$(mktemp -d)"
# tmux leaves a server's socket file behind: it goes too.
trap 'tmux -L korvalin-bench kill-server 2>/dev/null || true; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/korvalin-bench"; rm -rf "$work"' EXIT
"$build/korvalin-disk" create "$work/c.img" --profile at-mfm >/dev/null
tmux -L korvalin-bench -f /dev/null new-session -d -x 80 -y 25 \
  "$build/korvalin --disk0 $work/c.img --quiet; sleep 5"
# Wait for the main screen.
for _ in $(seq 100); do
  tmux -L korvalin-bench capture-pane -p | grep -q "Optimize Interleave" && break
  sleep 0.1
done
pid="$(pgrep -n -f "korvalin --disk0 $work/c.img")"
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz="$(getconf CLK_TCK)"
before="$(ticks)"
sleep "$seconds"
after="$(ticks)"
tmux -L korvalin-bench send-keys Escape
awk -v b="$before" -v a="$after" -v hz="$hz" -v s="$seconds" 'BEGIN {
  cpu = (a - b) / hz
  printf "idle at the main prompt: %.2f CPU seconds in %d s (%.2f %% of a core)\n", cpu, s, 100 * cpu / s }'
