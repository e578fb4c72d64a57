#!/usr/bin/env bash
# The terminal front-end in tmux at --speed 1: key-to-echo time (goal <= 20 ms)
# and the CPU of a running adjustment (goal < 2 % of a core).
#   bench/terminal_bench.sh [BUILD-DIR] [SECONDS]   (defaults: ./build, 60)
set -euo pipefail
exec python3 "$(dirname "$0")/terminal_bench.py" "${1:-build}" "${2:-60}"
