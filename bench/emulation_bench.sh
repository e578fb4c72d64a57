#!/usr/bin/env bash
# Decoding a real drive's emulation file: a 20 MB disk (615/4/17, the
# at-mfm geometry) laid by the MFM reader suite's ext2emu as TANDY_16B at
# interleave 3, made an image by `korvalin-disk create --content emulation:`
# (decode, check, write the image) against the suite's own `mfm_util`
# decoding the same file into a raw image; best of three runs each, and the
# ratio (goal: well under a second, and faster than the suite).
#
#   bench/emulation_bench.sh [BUILD-DIR]    (default: ./build)
# KORVALIN_DISK and MFM_ORACLE (a folder with mfm_util and ext2emu) in the
# environment take precedence; without MFM_ORACLE the suite is built from
# ../shared/mfm-reader beside the source tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
KORVALIN_DISK=${KORVALIN_DISK:-$build/korvalin-disk}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
oracle=${MFM_ORACLE:-$work/oracle}
[ -x "$oracle/mfm_util" ] || bash "$here/tests/oracle/build.sh" "$here" "$oracle" >/dev/null

head -c $((615 * 4 * 17 * 512)) /dev/urandom >"$work/disk.raw"
"$oracle/ext2emu" --format TANDY_16B --interleave 6 --cylinders 615 --heads 4 --extracted_data_file "$work/disk.raw" \
  --emulation_file "$work/disk.emu" >/dev/null 2>&1

best() {  # best wall seconds of three runs of the command
  local b=999 t0 t1 s
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    s=$(echo "$t1 - $t0" | bc)
    b=$(echo "if ($s < $b) $s else $b" | bc)
  done
  echo "$b"
}
ours=$(best "$KORVALIN_DISK" create "$work/disk.img" --content "emulation:$work/disk.emu" --force)
suite=$(best "$oracle/mfm_util" --emulation_file "$work/disk.emu" --extracted_data_file "$work/suite.raw")
"$KORVALIN_DISK" export "$work/disk.img" "$work/ours.raw"
cmp -s "$work/ours.raw" "$work/disk.raw" || { echo "korvalin-disk read other data" >&2; exit 1; }
cmp -s "$work/suite.raw" "$work/disk.raw" || { echo "mfm_util read other data" >&2; exit 1; }
awk -v size="$(stat -c %s "$work/disk.emu")" -v ours="$ours" -v suite="$suite" 'BEGIN {
  printf "emulation file %.1f MB (615/4/17, TANDY_16B): korvalin-disk create %.3f s, mfm_util %.3f s, ratio %.1f (suite / ours)\n",
    size / 1e6, ours, suite, suite / ours }'
