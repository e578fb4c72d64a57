#!/usr/bin/env bash
# What a worn drive and a damaged file do: a flipped bit in a data field is
# found by the check (corrected where the format's ECC can, a failed sector
# otherwise, never taken silently), a flipped bit in an ID keeps the sector
# in its place, a sector ext2emu marks bad stays bad through KORVALIN and
# back out to the suite; a file that is no capture, a cut-off one, a header
# out of range, a track without a sector, a wrong format: one line, exit 2,
# no image (and an old one left as it was).
source "$(dirname "$0")/emulation_helpers.bash"
cyl=40 sectors=$((40 * 68))
head -c $((sectors * 512)) /dev/urandom >disk.raw
ext2emu --format TANDY_16B --interleave 6 --cylinders $cyl --heads 4 --extracted_data_file disk.raw --emulation_file at.emu
ext2emu --format OMTI_5510 --interleave 6 --cylinders $cyl --heads 4 --extracted_data_file disk.raw --emulation_file xt.emu

# --- a flipped bit in the data of track 5's first sector (sector 1, or 0) ----------
cp at.emu flip.emu
flip flip.emu 5 $((34 + 14 + 7 + 15 + 2 + 100)) 3
kd create flip.img --content emulation:flip.emu >create.txt
grep -qxF "failed: cylinder 1 head 1 sector 1 (position 0): data check failed" create.txt || fail "$(cat create.txt)"
grep -qF "$((sectors - 1)) sectors read, 0 corrected, 1 failed" create.txt || fail "$(cat create.txt)"
kd create flip.img --content emulation:flip.emu --force --json | jq -e '.read == 2719 and .failed == 1 and
  (.tracks | length) == 160 and .tracks[5] == {"track":5,"cylinder":1,"head":1,"read":16,"corrected":0,"failed":1,
  "marked_bad":0,"failures":[{"position":0,"sector":1,"why":"data check failed"}]} and
  ([.tracks[] | select(.failed > 0)] | length) == 1' >/dev/null || fail "create --json"
[ "$(kd defect flip.img list)" = "track 5 (cylinder 1, head 1) sector 1: read" ] || fail "no read defect: $(kd defect flip.img list)"
kd export flip.img flip.raw
[ "$(cmp flip.raw disk.raw | wc -l)" -eq 1 ] || fail "more than the flipped byte differs"
kd export flip.img out.emu --emulation
suite_order out.emu >/dev/null
grep -qF "got $((sectors - 1)) good sectors, 0 bad header, 1 bad data" out.emu.summary || fail "$(cat out.emu.summary)"
grep -qx "Bad sectors on cylinder 1 head 1: 1" out.emu.log || fail "the suite finds another bad sector"
echo "a flipped data bit on TANDY_16B: one failed sector, a read defect, bad again in the suite's eyes"

cp xt.emu flip.emu
flip flip.emu 5 $((11 + 12 + 10 + 14 + 2 + 100)) 3
kd create fixed.img --content emulation:flip.emu >create.txt
grep -qF "OMTI_5510, 40/4/17, sectors numbered from 0: $((sectors - 1)) sectors read, 1 corrected, 0 failed" create.txt ||
  fail "$(cat create.txt)"
kd export fixed.img fixed.raw
cmp fixed.raw disk.raw || fail "the ECC correction did not give the data back"
echo "a flipped data bit on OMTI_5510: corrected by its ECC"

# --- a flipped bit in an ID: the sector keeps its place and its number -------------
cp at.emu flip.emu
flip flip.emu 5 $((34 + 14 + 4)) 0
kd create id.img --content emulation:flip.emu >create.txt
grep -qxF "failed: cylinder 1 head 1 sector 1 (position 0): ID check failed" create.txt || fail "$(cat create.txt)"
kd create at.img --content emulation:at.emu >/dev/null
[ "$(kd layout id.img --track 5)" = "$(kd layout at.img --track 5)" ] || fail "the order changed: $(kd layout id.img --track 5)"
kd export id.img id.raw
cmp id.raw disk.raw || fail "the data of the sector with the bad ID were not kept"
echo "a flipped ID bit: the sector keeps place, number and data, marked failed"

# --- a sector marked bad by ext2emu stays bad ----------------------------------------
ext2emu --format DTC --interleave 3 --cylinders $cyl --heads 4 --extracted_data_file disk.raw --emulation_file bad.emu \
  --mark_bad 7,2,5
kd create bad.img --content emulation:bad.emu >create.txt
grep -qxF "failed: cylinder 7 head 2 sector 5 (position 13): data check failed" create.txt || fail "$(cat create.txt)"
kd export bad.img out.emu --emulation
suite_order out.emu >/dev/null
grep -qx "Bad sectors on cylinder 7 head 2: 5" out.emu.log || fail "the marked sector came out good: $(cat out.emu.summary)"
cmp bad.emu out.emu || fail "the file came out otherwise than it went in"
echo "a sector marked bad: bad through KORVALIN, the file back byte for byte"

# --- files that are no capture KORVALIN can take -------------------------------------
patch32() { python3 -c "import struct,sys; d=bytearray(open(sys.argv[1],'rb').read()); struct.pack_into('<I',d,int(sys.argv[2]),int(sys.argv[3],0)); open(sys.argv[1],'wb').write(d)" "$@"; }
printf 'KORVALIN is not MFM' >text.emu
refused "text.emu: no emulation file of the MFM reader/emulator" kd create no.img --content emulation:text.emu
head -c 1000000 at.emu >cut.emu
refused "cut.emu: cut off: track 47 (cylinder 11, head 3) ends after" kd create no.img --content emulation:cut.emu
cp at.emu heads.emu && patch32 heads.emu 28 17
refused "heads.emu: the header says 17 heads (1..16)" kd create no.img --content emulation:heads.emu
cp at.emu words.emu && patch32 words.emu 16 20835
refused "words.emu: the header says 20835 bytes a track" kd create no.img --content emulation:words.emu
cp at.emu rll.emu && patch32 rll.emu 32 15000000
refused "an RLL capture cannot be read" kd create no.img --content emulation:rll.emu
first=$(python3 -c "import struct; print(struct.unpack_from('<I', open('at.emu','rb').read(), 12)[0])")
cp at.emu track.emu && patch32 track.emu $((first + 9 * (12 + 20836) + 8)) 3
refused "track.emu: track 9 (cylinder 2, head 1) has a damaged header (it names cylinder 2, head 3)" \
  kd create no.img --content emulation:track.emu
python3 -c "
import sys; d = bytearray(open('at.emu','rb').read()); at = $first + 100 * (12 + 20836) + 12
d[at:at + 20836] = b'\xaa' * 20836; open('blank.emu','wb').write(d)"
refused "blank.emu: track 100 (cylinder 25, head 0): no sector of TANDY_16B found" kd create no.img --content emulation:blank.emu
refused "xt.emu: no sector of DTC on its first tracks" kd create no.img --content emulation:xt.emu --emulation-format DTC
refused "unknown emulation format \"WD_1007\" (TANDY_16B, WD_1006, DTC, OMTI_5510, Seagate_ST11M)" \
  kd create no.img --content emulation:at.emu --emulation-format WD_1007
refused "cannot open emulation file none.emu" kd create no.img --content emulation:none.emu
refused "an emulation file brings its own geometry" kd create no.img --content emulation:at.emu --geometry 40/4/17
refused "an emulation file brings its own sector order" kd create no.img --content emulation:at.emu --interleave 2
[ ! -e no.img ] || fail "a refused create left an image"
kd create keep.img --profile xt-mfm --geometry 40/4/17
kd export keep.img keep.raw
refused "blank.emu: track 100" kd create keep.img --content emulation:blank.emu --force
kd export keep.img keep2.raw
cmp keep.raw keep2.raw || fail "a refused create --force changed the old image"
refused "--emulation-format is for --content emulation:FILE" kd create no.img --emulation-format DTC
refused "create --json is for --content emulation:FILE" kd create no.img --json
kd create esdi.img --profile esdi
refused "34 sectors do not fit a track of TANDY_16B" kd export esdi.img esdi.emu --emulation
[ ! -e esdi.emu ] || fail "a refused export left a file"
echo "damaged and foreign files: one line each, exit 2, no image"
