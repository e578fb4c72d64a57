#!/usr/bin/env bash
# A disk of the user's own: a 10 MB FAT16 file system in an MBR partition on
# AT drive type 1 (306/4/17, a geometry no profile has), kept by an emulator
# as a fixed VHD, goes through qemu-img, korvalin-disk create, the whole
# optimise chain, export and qemu-img back, and comes out byte-identical and
# fsck-clean with every file whole. On the way: what a raw image of a size no
# profile has is told, and info shows the partition. Then korvalin itself
# creates a translating disk of its own geometry and keeps its data through
# F1, and refuses a geometry it cannot take before any file exists.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"

# refused EXPECTED COMMAND...: exit code 2, one line on stderr holding EXPECTED
refused() {
  local expected=$1 rc=0
  shift
  "$@" 2>err.txt >/dev/null || rc=$?
  [ "$rc" -eq 2 ] || fail "$* ended with $rc, not 2"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "$*: not one line: $(cat err.txt)"
  grep -qF -- "$expected" err.txt || fail "$*: \"$(cat err.txt)\" lacks \"$expected\""
}

# --- the emulator's disk: MBR, one FAT16 partition from the second track on ---
cyl=306 heads=4 spt=17
total=$((cyl * heads * spt)) start=$spt
size=$((total - start)) offset=$((start * 512))
truncate -s $((total * 512)) fs.raw
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# Entry 1, bootable, FAT16 <32M: CHS 0/1/1 to 305/3/17, LBA 17, 20791 sectors.
printf "\x80\x01\x01\x00\x04\x03\x51\x31$(le32 $start)$(le32 $size)" | dd of=fs.raw bs=1 seek=446 conv=notrunc status=none
printf '\x55\xaa' | dd of=fs.raw bs=1 seek=510 conv=notrunc status=none
mformat -i "fs.raw@@$offset" -T "$size" -h "$heads" -s "$spt" -H "$start" -c 4 ::
minfo -i "fs.raw@@$offset" :: | grep -q 'disk type="FAT16' || fail "mformat made no FAT16"
mkdir files
for i in $(seq 1 80); do head -c $((i * 97 % 20000 + 1)) /dev/urandom >"files/F$i.BIN"; done
mmd -i "fs.raw@@$offset" ::/DATA
mcopy -i "fs.raw@@$offset" files/F{1..40}.BIN ::/
mcopy -i "fs.raw@@$offset" files/F{41..80}.BIN ::/DATA/
qemu-img convert -f raw -O vpc -o subformat=fixed fs.raw in.vhd

# --- the README's road in -------------------------------------------------------
# The emulator's disk given as it is: the refusal names the next commands,
# and they take it in.
cp in.vhd in.vhd.before
road="qemu-img convert -f vpc -O raw in.vhd in.raw && korvalin-disk create disk.img --drive-type 1 --content raw:in.raw"
refused "in.vhd is not a KORVALIN disk image; it is a VHD: convert it to a flat image first, then make a KORVALIN image of that: $road" \
  "$KORVALIN" --disk0 in.vhd --script /dev/null
refused "fs.raw is not a KORVALIN disk image; if it is a flat disk image of a PC emulator, its 10653696 bytes are 306/4/17 (AT drive types 1 and 23): make a KORVALIN image of it with korvalin-disk create disk.img --drive-type 1 --content raw:fs.raw" \
  "$KORVALIN_DISK" info fs.raw
# create with a raw image of the wrong size: the right drive type, even after a wrong one.
for row in "raw:fs.raw||that size is 306/4/17 (AT drive types 1 and 23): give --drive-type 1 or --geometry 306/4/17" \
  "raw:fs.raw|--drive-type 2|that size is 306/4/17 (AT drive types 1 and 23): give --drive-type 1 or --geometry 306/4/17" \
  "raw:in.vhd|--drive-type 1|it is a VHD: convert it to a flat image first, then make a KORVALIN image of that: $road"; do
  IFS='|' read -r content options expected <<<"$row"
  read -ra options <<<"$options"
  refused "$expected" "$KORVALIN_DISK" create disk.img "${options[@]}" --content "$content"
done
[ ! -e disk.img ] && [ ! -e in.raw ] || fail "a refused create left an image"
cmp in.vhd in.vhd.before || fail "a refusal changed the emulator's disk"
eval "${road//korvalin-disk/\"\$KORVALIN_DISK\"}"
cmp fs.raw in.raw
refused "in.vhd holds 10654208 bytes; a raw image of at-mfm (306/4/17) has 10653696" \
  "$KORVALIN_DISK" import disk.img in.vhd

"$KORVALIN_DISK" info disk.img >info.txt
grep -qF "306 cylinders, 4 heads, 17 sectors per track (BIOS, AT drive type 1 and 23)" info.txt || fail "info: $(cat info.txt)"
grep -qF "partition    1: type 04h FAT16 <32M, start 17, 20791 sectors, bootable" info.txt || fail "info: $(cat info.txt)"
"$KORVALIN_DISK" info disk.img --json | jq -e '.optimal_interleave == 2 and .drive_types == [1,23]
  and .partitions == [{"entry":1,"type":4,"bootable":true,"start":17,"sectors":20791}]' >/dev/null ||
  fail "info --json"

cat >f1.script <<'SCRIPT'
expect 306 Cylinders, Result of  1224 Tracks at all.
key F1
expect Interleave just adjusted.
expect Current is  ( 2)
key Esc
expect ZEB finish.
SCRIPT
"$KORVALIN" --script f1.script --disk0 disk.img --help-dir "$SRC/data"
"$KORVALIN_DISK" info disk.img --json |
  jq -e '[.interleave_runs[] | select(.interleave == 2) | .last - .first + 1] | add > 1200' >/dev/null ||
  fail "the adjustment did not re-lay the disk with interleave 2"

# --- and back out ---------------------------------------------------------------
"$KORVALIN_DISK" export disk.img out.raw
cmp in.raw out.raw
qemu-img convert -f raw -O vpc -o subformat=fixed out.raw back.vhd
qemu-img compare -q -f vpc -F vpc in.vhd back.vhd || fail "qemu-img compare: the VHDs differ"
dd if=out.raw of=part.img bs=512 skip="$start" status=none
fsck.fat -n part.img >fsck.txt || { cat fsck.txt >&2; fail "fsck.fat"; }
mkdir back
mcopy -i "out.raw@@$offset" -n ::/F*.BIN ::/DATA/F*.BIN back/
for i in $(seq 1 80); do cmp "files/F$i.BIN" "back/F$i.BIN"; done
echo "drive type 1 in a VHD: byte-identical after F1, fsck clean, 80 files whole"

# --- korvalin's own new image: a translating controller on a geometry of its own ---
own=(--profile xt-rll-adapted --geometry 612/4/17 --physical 401/4/26)
"$KORVALIN_DISK" create twin.img "${own[@]}"
"$KORVALIN_DISK" export twin.img twin.raw
# Its factory interleave is already its best: F1 asks, and is told to go on.
cat >own.script <<'SCRIPT'
expect 612 Cylinders, Result of  2448 Tracks at all.
key F1
expect ARE YOU SURE? Interleave already OK!
key F1
expect RLL-2:3 Adapted DISK
expect Interleave just adjusted.
key Esc
SCRIPT
"$KORVALIN" --script own.script --disk0 own.img "${own[@]}" --help-dir "$SRC/data"
"$KORVALIN_DISK" export own.img own.raw
cmp twin.raw own.raw
# An image made now looks for the next ID while the XT's DMA still fills the
# buffer: factor 3 comes round in time on 26 sectors, where xt-rll-adapted's
# own images (which time as they always did) need 4.
"$KORVALIN_DISK" info own.img --json | jq -e '.physical_cylinders == 401 and .physical_sectors == 26
  and .optimal_interleave == 3 and ([.interleave_runs[] | select(.interleave == 3)] | length) == 1' >/dev/null ||
  fail "the translating disk was not adjusted to its optimum 3: $("$KORVALIN_DISK" info own.img --json | jq -c '[.optimal_interleave, .interleave_runs]')"

for args in "--geometry 1025/4/17|BIOS cylinders stop at 1024" \
  "--drive-type 15|drive type 15 is reserved" \
  "--profile xt-rll-adapted --drive-type 2|give it with --physical C/H/P as well" \
  "--profile xt-rll-adapted --geometry 612/4/17 --physical 300/4/26|holds 31200 sectors"; do
  read -ra options <<<"${args%|*}"
  refused "${args#*|}" "$KORVALIN" --script own.script --disk0 never.img "${options[@]}"
  refused "${args#*|}" "$KORVALIN_DISK" create never.img "${options[@]}"
  [ ! -e never.img ] || fail "${args%|*} left an image"
done
echo "korvalin's own translating disk kept through F1; wrong geometries refused before any file"
