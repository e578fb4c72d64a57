# Helpers of the emulation-file tests: the MFM reader suite's programs as the
# oracle (MFM_ORACLE, built by the ctest fixture mfm_oracle), the sector order
# it reads from a file, and the one-line refusals.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
: "${MFM_ORACLE:?the programs of the MFM reader suite, which ctest builds (fixture mfm_oracle)}"
# Without the suite (see tests/oracle/build.sh) there is nothing to compare with: skipped.
[ -x "$MFM_ORACLE/mfm_util" ] || { echo "skipped: no MFM reader suite built in $MFM_ORACLE" >&2; exit 77; }
ext2emu() { "$MFM_ORACLE/ext2emu" "$@" >ext2emu.log 2>&1 || { cat ext2emu.log >&2; fail "ext2emu $*"; }; }
mfm_util() { "$MFM_ORACLE/mfm_util" "$@"; }
kd() { "$KORVALIN_DISK" "$@"; }

# suite_order FILE: "cylinder head: id id ..." for every track, in the order
# the suite's decoder met the sectors (its debug lines), and its summary in
# FILE.summary; the extracted data go to FILE.out.
suite_order() {
  mfm_util --emulation_file "$1" --extracted_data_file "$1.out" --quiet 0x9 >"$1.log" 2>&1 ||
    { tail -5 "$1.log" >&2; fail "mfm_util could not decode $1"; }
  grep -E '^Expected|marked bad|corrected with ECC' "$1.log" >"$1.summary"
  sed -n 's/^Got exp \([0-9]*\),\([0-9]*\) cyl [0-9-]* head [0-9-]* sector \([0-9]*\),\([0-9]*\) .*/\1 \2 \4 \3/p' "$1.log" |
    awk '{ key = $1 " " $2; if (!(key in order)) keys[n++] = key; order[key] = order[key] " " $4 }
         END { for (i = 0; i < n; i++) print keys[i] ":" order[keys[i]] }'
}

# korvalin_order IMAGE: the same from korvalin-disk layout.
korvalin_order() {
  kd layout "$1" --json | jq -r '.tracks[] | "\(.cylinder) \(.head): \(.order | join(" "))"'
}

# refused EXPECTED COMMAND...: exit code 2, one line on stderr holding EXPECTED
refused() {
  local expected=$1 rc=0
  shift
  "$@" 2>err.txt >/dev/null || rc=$?
  [ "$rc" -eq 2 ] || fail "$* ended with $rc, not 2: $(cat err.txt)"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "$*: not one line: $(cat err.txt)"
  grep -qF -- "$expected" err.txt || fail "$*: \"$(cat err.txt)\" lacks \"$expected\""
}

# flip FILE TRACK BYTE BIT: turns over the data cell of one bit of the
# track's BYTE-th byte, as a worn spot on the platter would.
flip() {
  python3 - "$@" <<'PY'
import struct, sys
path, track, byte, bit = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
d = bytearray(open(path, 'rb').read())
first, track_bytes, header = struct.unpack_from('<III', d, 12)
cell = 16 * byte + 15 - 2 * bit
at = first + (header + track_bytes) * track + header + 4 * (cell // 32)
struct.pack_into('<I', d, at, struct.unpack_from('<I', d, at)[0] ^ (1 << (31 - cell % 32)))
open(path, 'wb').write(d)
PY
}

# fat16_disk RAW CYLINDERS: a disk of 4 heads and 17 sectors with an MBR and
# one FAT16 partition from the second track on, 60 files in it (kept in
# files/ for comparing); mtools as a user would make it.
fat16_disk() {
  local raw=$1 cyl=$2 heads=4 spt=17
  local total=$((cyl * heads * spt)) start=17
  local size=$((total - start))
  export MTOOLS_SKIP_CHECK=1
  truncate -s $((total * 512)) "$raw"
  le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
  printf "\x80\x01\x01\x00\x06\x03\x51\x31$(le32 $start)$(le32 $size)" | dd of="$raw" bs=1 seek=446 conv=notrunc status=none
  printf '\x55\xaa' | dd of="$raw" bs=1 seek=510 conv=notrunc status=none
  mformat -i "$raw@@8704" -T "$size" -h "$heads" -s "$spt" -H "$start" -c 1 ::
  minfo -i "$raw@@8704" :: | grep -q 'disk type="FAT16' || fail "mformat made no FAT16"
  mkdir -p files
  for i in $(seq 1 60); do head -c $((i * 331 % 30000 + 1)) /dev/urandom >"files/F$i.BIN"; done
  mmd -i "$raw@@8704" ::/DATA
  mcopy -i "$raw@@8704" files/F{1..30}.BIN ::/
  mcopy -i "$raw@@8704" files/F{31..60}.BIN ::/DATA/
}

# fat16_intact RAW: fsck.fat finds nothing and every file is as it went in.
fat16_intact() {
  local raw=$1
  dd if="$raw" of=part.img bs=512 skip=17 status=none
  fsck.fat -n part.img >fsck.txt || { cat fsck.txt >&2; fail "fsck.fat on $raw"; }
  rm -rf back && mkdir back
  mcopy -i "$raw@@8704" -n ::/F*.BIN ::/DATA/F*.BIN back/
  for i in $(seq 1 60); do cmp "files/F$i.BIN" "back/F$i.BIN" || fail "F$i.BIN differs in $raw"; done
}
