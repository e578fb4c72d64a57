#!/usr/bin/env bash
# Real drives in and out, checked against the MFM reader suite itself, on a
# FAT16 disk made with mtools:
#   in   ext2emu lays the raw image in a controller format with an interleave
#        and a head skew; create --content emulation: makes an image whose
#        layout is, track by track, the order the suite's own decoder meets;
#        export gives the raw image back byte for byte, export --emulation
#        the very file ext2emu wrote.
#   out  an image KORVALIN made, in every format: the suite's analysis finds
#        the format and 17 sectors, its decoder the order KORVALIN laid and
#        the raw image of export, with no bad header or data; a sector
#        KORVALIN marks bad comes out bad there.
source "$(dirname "$0")/emulation_helpers.bash"
cyl=80
fat16_disk fs.raw $cyl

# --- in: ext2emu's files, format by format -----------------------------------------
# F N[,S] first-sector: ext2emu's --interleave steps the sector number N from
# one position to the next (3 on 17 sectors is the PC's factor 6), S skews
# the first sector of each head.
for case in "TANDY_16B 6 1 3" "TANDY_16B 5,2 1 7" "DTC 3 0 6" "DTC 1,3 0 1" "OMTI_5510 3,1 0 6" \
  "Seagate_ST11M 2 0 9"; do
  read -r format interleave first factor <<<"$case"
  ext2emu --format "$format" --interleave "$interleave" --cylinders $cyl --heads 4 \
    --extracted_data_file fs.raw --emulation_file in.emu
  kd create in.img --content emulation:in.emu --force >create.txt
  grep -qF "$format, $cyl/4/17, sectors numbered from $first: $((cyl * 68)) sectors read, 0 corrected, 0 failed" \
    create.txt || fail "$case: $(cat create.txt)"
  suite_order in.emu >suite.txt
  korvalin_order in.img >korvalin.txt
  [ "$(wc -l <suite.txt)" -eq $((cyl * 4)) ] || fail "$case: the suite read $(wc -l <suite.txt) tracks"
  diff suite.txt korvalin.txt >/dev/null || fail "$case: the layout differs from ext2emu's order: $(diff suite.txt korvalin.txt | head -4)"
  # The PC's factor: where every track starts with the same sector, one regular interleave.
  if [ "${interleave#*,}" = "$interleave" ]; then
    kd info in.img --json | jq -e --argjson f "$factor" '.interleave_runs == [{"first":0,"last":319,
      "logical_first":0,"logical_last":319,"interleave":$f}]' >/dev/null || fail "$case: not interleave $factor"
  fi
  kd export in.img out.raw
  cmp fs.raw out.raw || fail "$case: export is not the raw image"
  kd export in.img out.emu --emulation
  cmp in.emu out.emu || fail "$case: export --emulation is not ext2emu's file"
  echo "in: $format --interleave $interleave: order as laid, raw and emulation file byte-identical"
done

# --- out: KORVALIN's own image in every format -------------------------------------
kd create own.img --geometry $cyl/4/17 --interleave 4 --content raw:fs.raw
kd defect own.img add --track 77 --sector 9 --kind read
for format in TANDY_16B WD_1006 DTC OMTI_5510 Seagate_ST11M; do
  if [ $format = TANDY_16B ]; then kd export own.img out.emu --emulation; else
    kd export own.img out.emu --emulation --emulation-format $format; fi
  # (its exit code is not its verdict: it ends with 1 even after a whole analysis)
  mfm_util --analyze --emulation_file out.emu >analyze.txt 2>&1 || true
  expected=$format
  # The suite names the WD ECC layout after the first controller it met with it.
  [ $format = WD_1006 ] && expected=Microbee_WD1002_05
  first=0
  case $format in TANDY_16B | WD_1006) first=1 ;; esac
  grep -q "^--format $expected --sectors 17,$first --heads 4 --cylinders $cyl " analyze.txt ||
    fail "$format: the analysis found $(grep -- '^--format' analyze.txt)"
  grep -qF "Number of heads 4 number of sectors 17 first sector $first" analyze.txt || fail "$format: $(cat analyze.txt)"
  suite_order out.emu >suite.txt
  # The IDs on the disk: an XT controller numbers BIOS sector s as s - 1.
  korvalin_order own.img | awk -v d=$((1 - first)) '{ printf "%s %s", $1, $2; for (i = 3; i <= NF; i++) printf " %d", $i - d; print "" }' >korvalin.txt
  diff suite.txt korvalin.txt >/dev/null || fail "$format: the suite reads another order: $(diff suite.txt korvalin.txt | head -4)"
  grep -qF "Expected $((cyl * 68)) sectors got $((cyl * 68 - 1)) good sectors, 0 bad header, 1 bad data" out.emu.summary ||
    fail "$format: $(cat out.emu.summary)"
  grep -qE "^Bad sectors on cylinder 19 head 1: $((9 - 1 + first))\$" out.emu.log || fail "$format: the bad sector is not sector 9 of track 77"
  # The suite keeps what it read of the bad sector too: its data are export's raw image.
  kd export own.img own.raw
  cmp own.raw out.emu.out || fail "$format: the suite extracts other data than export"
  kd create back.img --content emulation:out.emu --force >create.txt
  grep -qF "$format, $cyl/4/17, sectors numbered from $first: $((cyl * 68 - 1)) sectors read, 0 corrected, 1 failed" \
    create.txt || fail "$format: back in: $(cat create.txt)"
  kd export back.img back.raw
  cmp own.raw back.raw || fail "$format: the data did not come back in"
  echo "out: $format: analysis, order, data and the sector marked bad as the suite reads them"
done

# Without the defect the suite's decoder gives back export's raw image exactly.
kd defect own.img clear
kd export own.img clean.emu --emulation
suite_order clean.emu >/dev/null
grep -qF "Expected $((cyl * 68)) sectors got $((cyl * 68)) good sectors, 0 bad header, 0 bad data" clean.emu.summary ||
  fail "clean: $(cat clean.emu.summary)"
cmp fs.raw clean.emu.out || fail "the suite's extracted data are not the raw image"
fat16_intact clean.emu.out
echo "out: the suite extracts the FAT16 disk byte for byte"
