#!/usr/bin/env bash
# One complete F2 on a fresh at-mfm image at --speed max: the emulated
# seconds it covers (the format test and the interleave analysis, from the
# trace: from the first request after start-up to the completion tone, 440 Hz), the
# analysis's share of them (from the starting index on), and the wall seconds
# of the whole headless run.
#
#   bench/analysis_bench.sh [BUILD-DIR] [PROFILE]    (defaults: ./build at-mfm)
# KORVALIN and KORVALIN_DISK in the environment take precedence.
set -euo pipefail
build=${1:-build}
profile=${2:-at-mfm}
KORVALIN=${KORVALIN:-$build/korvalin}
KORVALIN_DISK=${KORVALIN_DISK:-$build/korvalin-disk}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

image="$work/disk.img"
"$KORVALIN_DISK" create "$image" --profile "$profile" >/dev/null
heads=$("$KORVALIN_DISK" profiles --json | jq -r --arg p "$profile" '.profiles[] | select(.name == $p) | .heads')
printf 'key F2\nexpect Analysis ready. Now press a key ...\nkey Space\nkey Esc\n' >"$work/script"

t0=$(date +%s.%N)
"$KORVALIN" --speed max --script "$work/script" --disk0 "$image" --trace "$work/trace" 2>"$work/stderr" ||
  { cat "$work/stderr" >&2; echo "the run failed" >&2; exit 1; }
t1=$(date +%s.%N)

jq -s -r --argjson H "$heads" --arg p "$profile" --arg wall "$(echo "$t1 - $t0" | bc)" '
  ([.[] | select(.int == "13h" and .ah != 8)][0].t_us) as $begin
  | ([.[] | select(.int == "13h" and .ah == 2 and .cylinder * $H + .head == 50)][0].t_us) as $index
  | ([.[] | select(.tone_hz == 440)] | last.t_us) as $done
  | ([.[] | select(.int == "13h")] | length) as $requests
  | "\($p): F2 covers \(($done - $begin) / 1e6 * 10 | floor / 10) emulated s (analysis \(($done - $index) / 1e6 * 10 | floor / 10) s), \($requests) disk requests, wall \($wall | tonumber * 1000 | floor / 1000) s"' \
  "$work/trace"
