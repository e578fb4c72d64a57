#!/usr/bin/env bash
# The whole real-drive story, as the README tells it: a drive read by the
# board at its factory interleave (ext2emu stands in for the reading), made
# an image, optimised with F1 in korvalin, written out as an emulation file
# and read by the suite's decoder: the tracks now have the new interleave and
# every file of the FAT16 volume is intact. On the PC/AT (TANDY_16B, sectors
# from 1, factory 3, best 2) and on a PC/XT controller numbering from 0 (DTC,
# factory 6, best 3).
source "$(dirname "$0")/emulation_helpers.bash"
cyl=80 tracks=$((80 * 4))
fat16_disk fs.raw $cyl

# format, ext2emu's step for the factory interleave, the PC's factory and best factor
for case in "TANDY_16B 6 3 2 1" "DTC 3 6 3 0"; do
  read -r format step factory best first <<<"$case"
  ext2emu --format "$format" --interleave "$step" --cylinders $cyl --heads 4 --extracted_data_file fs.raw \
    --emulation_file drive.emu
  kd create drive.img --content emulation:drive.emu --force >/dev/null
  kd info drive.img --json | jq -e --argjson f "$factory" '.interleave_runs | length == 1 and .[0].interleave == $f' \
    >/dev/null || fail "$format: the capture is not at interleave $factory"
  cat >f1.script <<SCRIPT
expect $cyl Cylinders, Result of $(printf "%5d" $tracks) Tracks at all.
key F1
expect Interleave just adjusted.
expect Current is  ( $best)
key Esc
expect ZEB finish.
SCRIPT
  "$KORVALIN" --script f1.script --disk0 drive.img --help-dir "$SRC/data" || fail "$format: F1 did not run through"
  kd export drive.img drive.raw
  cmp fs.raw drive.raw || fail "$format: F1 changed the data"
  kd export drive.img new.emu --emulation
  suite_order new.emu >suite.txt
  grep -qF "Expected $((cyl * 68)) sectors got $((cyl * 68)) good sectors, 0 bad header, 0 bad data" new.emu.summary ||
    fail "$format: $(cat new.emu.summary)"
  cmp fs.raw new.emu.out || fail "$format: the suite reads other data"
  fat16_intact new.emu.out
  # The new interleave on the tracks the adjustment re-laid, as the suite reads them.
  awk -v best="$best" -v first="$first" -F': ' '{
      n = split($2, id, " "); for (p = 1; p <= n; p++) at[id[p]] = p
      ok = 1; for (s = first; s < first + n - 1; s++) if ((at[s + 1] - at[s] + n) % n != best) ok = 0
      relaid += ok } END { print relaid }' suite.txt >relaid.txt
  [ "$(cat relaid.txt)" -ge $((tracks - 8)) ] || fail "$format: only $(cat relaid.txt) tracks read at interleave $best"
  echo "$format: interleave $factory -> $best on $(cat relaid.txt) of $tracks tracks as the suite reads them; FAT16 intact"
done
