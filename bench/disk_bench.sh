#!/usr/bin/env bash
# The fixed disk's own speed: read, format and write back every track of an
# at-mfm and a big image through the int 13h service (korvalin-disk-bench),
# against `cp` of the same image file in the same run. Prints both wall
# times, their ratio (goal: at most 3) and the peak resident memory (goal for
# big: under 64 MB; the image holds 344 MB of sector data). Each figure is
# the best of three runs, each with an fsync of the file it wrote. The
# exported data must come out of the passes unchanged.
#
#   bench/disk_bench.sh [BUILD-DIR]    (default: ./build)
# KORVALIN_DISK and KORVALIN_DISK_BENCH in the environment take precedence.
set -euo pipefail
build=${1:-build}
KORVALIN_DISK=${KORVALIN_DISK:-$build/korvalin-disk}
KORVALIN_DISK_BENCH=${KORVALIN_DISK_BENCH:-$build/korvalin-disk-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { date +%s.%N; }

# best_of N COMMAND...: the shortest wall time of N runs, each followed by an
# fsync of the file the command wrote (it names it in $written), and of no
# other: a sync of the whole machine would put other writers' data into it.
best_of() {
  local n=$1 best="" t0 t1 d
  shift
  for _ in $(seq "$n"); do
    t0=$(seconds)
    "$@"
    sync "$written"
    t1=$(seconds)
    d=$(echo "$t1 - $t0" | bc)
    if [ -z "$best" ] || [ "$(echo "$d < $best" | bc)" -eq 1 ]; then best=$d; fi
  done
  echo "$best"
}

copies=0
copy() { copies=$((copies + 1)); written="$work/copy-$copies.img"; cp "$1" "$written"; }
pass() { written=$1; /usr/bin/time -v -o "$work/time" "$KORVALIN_DISK_BENCH" "$1" >"$work/out"; }

bench() {
  local profile=$1 image="$work/$1.img"
  "$KORVALIN_DISK" create "$image" --profile "$profile"
  "$KORVALIN_DISK" export "$image" "$work/before.raw"
  local cp_s pass_s
  sync "$image"
  best_of 3 copy "$image" >"$work/cp_s"
  cp_s=$(cat "$work/cp_s")
  rm -f "$work"/copy-*.img
  pass_s=$(best_of 3 pass "$image")
  "$KORVALIN_DISK" export "$image" "$work/after.raw"
  cmp -s "$work/before.raw" "$work/after.raw" || { echo "$profile: the pass changed the disk's data" >&2; exit 1; }
  rm -f "$work/before.raw" "$work/after.raw"

  local data rss
  data=$(du -B1 "$image" | cut -f1)
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
  awk -v p="$profile" -v size="$data" -v cp="$cp_s" -v run="$pass_s" -v rss="$rss" 'BEGIN {
    printf "%-7s image %6.1f MB on disk  cp %6.3f s  int 13h pass %6.3f s  ratio %5.2f (goal <= 3)  peak memory %5.1f MB\n",
      p, size / 1e6, cp, run, run / cp, rss / 1024 }'
  sed 's/^/        /' "$work/out"
  rm -f "$image"
}

bench at-mfm
bench big
