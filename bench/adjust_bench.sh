#!/usr/bin/env bash
# The whole-disk adjustment against a plain copy of the same image: wall time
# of a headless run at --speed max (F4, a typed interleave, F2), wall time of
# `cp` of the image in the same run, their ratio (goal: at most 3) and the
# run's peak memory.
#
#   bench/adjust_bench.sh [BUILD-DIR]    (default: ./build)
# KORVALIN and KORVALIN_DISK in the environment take precedence.
set -euo pipefail
build=${1:-build}
KORVALIN=${KORVALIN:-$build/korvalin}
KORVALIN_DISK=${KORVALIN_DISK:-$build/korvalin-disk}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { date +%s.%N; }

bench() {
  local profile=$1 new=$2 image="$work/$1.img"
  "$KORVALIN_DISK" create "$image" --profile "$profile" >/dev/null
  printf 'key F4\ntype %s\nkey F2\nexpect Interleave just adjusted.\nkey Esc\n' "$new" >"$work/script"

  sync
  local t0 t1 t2
  t0=$(seconds)
  cp "$image" "$work/copy.img"
  sync
  t1=$(seconds)
  /usr/bin/time -v -o "$work/time" "$KORVALIN" --speed max --script "$work/script" --disk0 "$image" \
    >/dev/null 2>"$work/stderr" || { cat "$work/stderr" "$work/time" >&2; echo "$profile: run failed" >&2; exit 1; }
  sync
  t2=$(seconds)
  rm -f "$work/copy.img"

  local size rss
  size=$(stat -c %s "$image")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
  awk -v p="$profile" -v size="$size" -v cp="$(echo "$t1 - $t0" | bc)" -v run="$(echo "$t2 - $t1" | bc)" -v rss="$rss" 'BEGIN {
    printf "%-8s image %7.1f MB  cp %7.3f s  adjustment %7.3f s  ratio %6.2f (goal <= 3)  peak memory %6.1f MB\n",
      p, size / 1e6, cp, run, run / cp, rss / 1024 }'
}

bench at-mfm 5
bench big 3
