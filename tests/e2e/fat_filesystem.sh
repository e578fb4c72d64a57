#!/usr/bin/env bash
# A real FAT16 file system, made and checked by tools that nobody here wrote
# (mtools, dosfstools), survives KORVALIN's whole optimise chain, a break in
# the middle of an adjustment, and a translating controller.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

# make_fs PROFILE RAW PARTITIONED: a FAT16 file system with 300 files of known
# content on a raw image of the profile's size; the checksums go to RAW.sha.
make_fs() {
  local profile="$1" raw="$2" partitioned="$3"
  read -r cyl heads spt < <("$KORVALIN_DISK" profiles --json | python3 -c "
import json, sys
p = [p for p in json.load(sys.stdin)['profiles'] if p['name'] == '$profile'][0]
print(p['cylinders'], p['heads'], p['sectors'])")
  local total=$((cyl * heads * spt)) offset=0
  truncate -s $((total * 512)) "$raw"
  if [ "$partitioned" = yes ]; then
    # One primary FAT16 partition from the second track on, in a plain MBR.
    offset=$spt
    local size=$((total - spt))
    le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
    printf "\x00\x01\x01\x00\x04\xfe\xff\xff$(le32 $offset)$(le32 $size)" |
      dd of="$raw" bs=1 seek=446 conv=notrunc status=none
    printf '\x55\xaa' | dd of="$raw" bs=1 seek=510 conv=notrunc status=none
    mformat -i "$raw@@$((offset * 512))" -T "$size" -h "$heads" -s "$spt" -H "$offset" ::
  else
    mformat -i "$raw" -T "$total" -h "$heads" -s "$spt" ::
  fi
  echo $((offset * 512)) >"$raw.offset"
  mkdir -p "$work/files"
  for i in $(seq 1 300); do
    head -c $((i * 37 % 9000 + 1)) /dev/urandom >"$work/files/F$i.BIN"
  done
  mmd -i "$raw@@$((offset * 512))" ::/DATA
  mcopy -i "$raw@@$((offset * 512))" "$work"/files/F{1..150}.BIN ::/
  mcopy -i "$raw@@$((offset * 512))" "$work"/files/F{151..300}.BIN ::/DATA/
  (cd "$work/files" && sha256sum F*.BIN | sort -k2) >"$raw.sha"
  rm -rf "$work/files"
}

# check_fs RAW: fsck.fat finds nothing wrong and every file comes back whole.
check_fs() {
  local raw="$1" offset
  offset="$(cat "$raw.offset")"
  dd if="$raw" of="$work/part.img" bs=512 skip=$((offset / 512)) status=none
  fsck.fat -n "$work/part.img" >"$work/fsck.txt" || { cat "$work/fsck.txt" >&2; return 1; }
  rm -rf "$work/back" && mkdir -p "$work/back"
  mcopy -i "$raw@@$offset" -n ::/F*.BIN "$work/back/"
  mcopy -i "$raw@@$offset" -n ::/DATA/F*.BIN "$work/back/"
  (cd "$work/back" && sha256sum F*.BIN | sort -k2) | diff - "$raw.sha"
}

# run_case NAME PROFILE PARTITIONED SCRIPT
run_case() {
  local name="$1" profile="$2" partitioned="$3" script="$4"
  local raw="$work/$name.raw" img="$work/$name.img"
  make_fs "$profile" "$raw" "$partitioned"
  "$KORVALIN_DISK" create "$img" --profile "$profile" --content "raw:$raw" >/dev/null
  # info tells a partition table from a file system over the whole disk.
  local first="partition    1: type 04h FAT16 <32M, start $(($(cat "$raw.offset") / 512))"
  [ "$partitioned" = yes ] ||
    first="partitions   none: sector 0 holds a FAT16 boot sector without partitions (a \"superfloppy\" of"
  "$KORVALIN_DISK" info "$img" | grep -qF "$first" ||
    { "$KORVALIN_DISK" info "$img" >&2; echo "$name: info does not say: $first" >&2; return 1; }
  printf '%s\n' "$script" >"$work/$name.script"
  "$KORVALIN" --script "$work/$name.script" --disk0 "$img" --help-dir "$SRC/data"
  "$KORVALIN_DISK" export "$img" "$work/$name.out"
  cmp "$raw" "$work/$name.out"
  cp "$raw.offset" "$work/$name.out.offset"
  cp "$raw.sha" "$work/$name.out.sha"
  check_fs "$work/$name.out"
  echo "$name: fsck clean, all 300 files identical"
}

run_case optimise at-mfm yes "expect required!
key F1
expect Interleave just adjusted.
expect Current is  ( 2)
key Esc
expect ZEB finish."

run_case break at-mfm no "key F4
type 2
key F2
interrupt 90000 Space
expect A T T E N T I O N
key F6
expect Adjustment just interrupted!
key Esc"

run_case translating xt-rll-adapted yes "key F1
expect Interleave just adjusted.
key Esc"
