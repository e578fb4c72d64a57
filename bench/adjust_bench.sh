#!/usr/bin/env bash
# The whole-disk adjustment against its floor (each track read and written
# once, bench/adjust_floor.cpp) and against `cp` of the same image, in one
# run: ROUNDS rounds, their ratios and the medians, the bytes the adjustment
# read and wrote, and its peak memory. Goals for big: at most 1.5 times the
# floor, under 0.6 times cp. Each time ends with an fsync of the file the
# command wrote and of nothing else. bench/adjust_bench.py says the rest.
#
#   bench/adjust_bench.sh [BUILD-DIR] [ROUNDS] [PROFILE...]   (defaults: ./build 5 at-mfm big)
# KORVALIN, KORVALIN_DISK and KORVALIN_ADJUST_FLOOR in the environment take precedence.
set -euo pipefail
exec python3 "$(dirname "$0")/adjust_bench.py" "$@"
