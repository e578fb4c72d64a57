# korvalin-disk from the outside: every command, its JSON forms, the sizes
# of what it writes, and the exit codes for bad input (which must leave the
# files on disk as they were).
set -euo pipefail
: "${KORVALIN_DISK:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
kd() { "$KORVALIN_DISK" "$@"; }

# expect_exit CODE WHAT COMMAND...: the command ends with CODE and says one line on stderr
expect_exit() {
  local want=$1 what=$2 rc=0
  shift 2
  kd "$@" >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" -eq "$want" ] || fail "$what: exit $rc, wanted $want ($(cat "$work/err"))"
  [ "$want" -eq 0 ] || [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: not one line on stderr: $(cat "$work/err")"
}

# --- profiles -----------------------------------------------------------------------
kd profiles --json >"$work/profiles.json"
jq -e '.profiles | length == 10' "$work/profiles.json" >/dev/null || fail "not ten profiles"
jq -e '.profiles[] | select(.name == "at-mfm") | .cylinders == 615 and .heads == 4 and .sectors == 17
  and .physical_sectors == 17 and .controller == "table-driven" and .host == "AT" and .factory_interleave == 3
  and .optimal_interleave == 2 and .format_class == 1' "$work/profiles.json" >/dev/null || fail "at-mfm entry"
[ "$(jq -c '[.profiles[] | {(.name): .optimal_interleave}] | add' "$work/profiles.json")" = \
  '{"xt-mfm":3,"at-mfm":2,"at-mfm-40":2,"at386-mfm":1,"at-rll":2,"xt-rll-adapted":4,"esdi":1,"esdi-adapted":1,"big":1,"odd-18":null}' ] ||
  fail "optimal interleaves: $(jq -c '[.profiles[] | .optimal_interleave]' "$work/profiles.json")"
jq -e '.profiles[] | select(.name == "odd-18") | .format_class == null' "$work/profiles.json" >/dev/null ||
  fail "odd-18 has a format class"
kd profiles >"$work/profiles.txt"
grep -q '^at-mfm ' "$work/profiles.txt" || fail "the text table lacks at-mfm"
grep -q 'Compaq Portable-class XT' "$work/profiles.txt" || fail "xt-mfm does not say what it stands for"
# Every factor's exact rate and revolutions per track beside its ticks: at-mfm
# at 2 takes two revolutions a track (and a little for the first sector).
jq -e '.profiles[] | select(.name == "at-mfm") | .rewrite_ticks[1] | .revolutions_per_track > 2
  and .revolutions_per_track < 2.1 and .kb_per_s > 250 and .kb_per_s < 262' "$work/profiles.json" >/dev/null ||
  fail "at-mfm's exact figures at 2: $(jq -c '.profiles[1].rewrite_ticks[1]' "$work/profiles.json")"
echo "ok profiles"

# --- the catalogue -------------------------------------------------------------------
for list in machines controllers drives; do
  kd $list --json >"$work/$list.json"
  kd $list >"$work/$list.txt"
  jq -e --arg l "$list" '.[$l] | length > 9 and all(.[]; (.name | length) > 0 and (.source | length) > 0)' \
    "$work/$list.json" >/dev/null || fail "$list: entries without a name or a source"
done
jq -e '[.drives[].name] | index("type-1") and index("type-23") and (index("type-15") | not)' "$work/drives.json" \
  >/dev/null || fail "not every AT drive type is a generic drive"
jq -e '.machines[] | select(.name == "ibm-5160") | .controller == "xebec-1210" and .drive == "st-412"
  and .sector_path == "8237 DMA" and .optimal_interleave == 6' "$work/machines.json" >/dev/null ||
  fail "ibm-5160: $(jq -c '.machines[] | select(.name == "ibm-5160")' "$work/machines.json")"
jq -e '.machines[] | select(.name == "ibm-5170-8") | .sector_path == "REP INSW/OUTSW"' "$work/machines.json" \
  >/dev/null || fail "the AT's sectors do not go through REP INSW"
# Compaq's own board: by DMA in the Portable, by the 8086 a byte at a time in the Deskpro.
jq -e '[.machines[] | select(.name | test("^compaq-(portable|deskpro)$")) | [.controller, .sector_path,
  .optimal_interleave]] == [["compaq-xt", "8237 DMA", 3], ["compaq-xt", "CPU, byte loop", 5]]' \
  "$work/machines.json" >/dev/null || fail "the Compaqs: $(jq -c '.machines[2:4]' "$work/machines.json")"
jq -e '[.controllers[] | select(.name == "compaq-xt" or .name == "wd1002-wx2") | [.own_rom, .bios_maker]]
  == [[true, null], [false, "Compaq"]]' "$work/controllers.json" >/dev/null ||
  fail "whose BIOS drives the XT boards: $(jq -c '.controllers[1:3]' "$work/controllers.json")"
jq -e '.controllers[] | select(.name == "wd1006v-mm2") | .buffer == "track" and .one_to_one' \
  "$work/controllers.json" >/dev/null || fail "wd1006v-mm2 is no track cache"
grep -q '^st-225 .*20.0ms 65.0ms  150ms' "$work/drives.txt" || fail "the ST-225's seek figures"

# A machine alone brings what it shipped with; the parts go into the image.
kd create "$work/xt.img" --machine ibm-5160 --content zero
kd info "$work/xt.img" --json | jq -e '.parts == {"machine":"ibm-5160","controller":"xebec-1210","drive":"st-412",
  "host_sector_us":576,"seek_track_us":20000,"seek_average_us":85000,"seek_full_us":200000,"fewest_interleave":1}
  and .cylinders == 306 and .factory_interleave == 6 and .optimal_interleave == 6' >/dev/null ||
  fail "composed info: $(kd info "$work/xt.img" --json | jq -c '{parts, cylinders, factory_interleave}')"
kd create "$work/rll.img" --machine ibm-5160 --controller st11r --drive st-238r --content zero
[ "$(kd info "$work/rll.img" --json | jq -c '[.sectors, .optimal_interleave]')" = '[26,4]' ] || fail "5160 + ST11R"
kd create "$work/t9.img" --machine ibm-5170-8 --drive-type 9 --content zero
[ "$(kd info "$work/t9.img" --json | jq -c '[.cylinders, .heads, .parts.drive]')" = '[900,15,"type-9"]' ] ||
  fail "a drive given as its AT type"
# Parts that cannot go together are refused naming why, and nothing is created.
expect_exit 2 "RLL on an MFM drive" create "$work/no.img" --machine ibm-5160 --controller st11r --drive st-225
grep -q 'certified for MFM' "$work/err" || fail "RLL on MFM: $(cat "$work/err")"
expect_exit 2 "ESDI on ST-506" create "$work/no.img" --machine 386-33 --controller wd1003-wa2 --drive cdc-wren-iii
grep -q 'ESDI drive' "$work/err" || fail "ESDI on ST-506: $(cat "$work/err")"
expect_exit 2 "an AT card in an XT" create "$work/no.img" --machine ibm-5160 --controller wd1003-wa2 --drive st-225
grep -q '8-bit slots' "$work/err" || fail "16-bit card: $(cat "$work/err")"
expect_exit 2 "Compaq's board in an IBM" create "$work/no.img" --machine ibm-5160 --controller compaq-xt
grep -q "driven by Compaq's own BIOS" "$work/err" || fail "Compaq's board: $(cat "$work/err")"
expect_exit 2 "profile and parts" create "$work/no.img" --profile at-mfm --machine ibm-5160
expect_exit 2 "unknown machine" create "$work/no.img" --machine pdp-11
expect_exit 2 "unknown drive" create "$work/no.img" --machine ibm-5160 --drive st-999
[ ! -e "$work/no.img" ] || fail "a refused composition left an image"
echo "ok catalogue"

# --- create, info, layout --------------------------------------------------------------
img="$work/a.img"
# Each create says in one line what it made: path, profile, geometry, size.
created() {  # created IMAGE LINE-END [OPTIONS...]
  local image=$1 end=$2
  shift 2
  [ "$(kd create "$image" "$@")" = "korvalin-disk: created $end" ] ||
    fail "create $*: '$(kd create "$image" --force "$@")'"
}
created "$img" "at-mfm disk image $img (615/4/17, 21.4 MB)"
created "$work/t1.img" "at-mfm disk image $work/t1.img (306/4/17, 10.7 MB)" --drive-type 1 --content zero
created "$work/t2.img" "esdi-adapted disk image $work/t2.img (560/16/17, 78.0 MB)" --profile esdi-adapted
rm "$work/t1.img" "$work/t2.img"
kd info "$img" --json >"$work/info.json"
jq -e '.profile == "at-mfm" and .cylinders == 615 and .physical_tracks == 2460 and .defects == []
  and .interleave_runs == [{"first":0,"last":2459,"logical_first":0,"logical_last":2459,"interleave":3}]' \
  "$work/info.json" >/dev/null || fail "info: $(cat "$work/info.json")"
kd info "$img" | grep -q 'interleave   tracks 0-2459' || fail "info text"
kd layout "$img" --track 0 --json | jq -e '.tracks == [{"track":0,"cylinder":0,"head":0,"logical_first":0,
  "logical_last":0,"order":[1,7,13,2,8,14,3,9,15,4,10,16,5,11,17,6,12],"interleave":3,"blank":false}]' >/dev/null ||
  fail "layout of track 0: $(kd layout "$img" --track 0 --json)"
[ "$(kd layout "$img" --json | jq '.tracks | length')" -eq 2460 ] || fail "layout lists every track"
kd layout "$img" --track 5 | grep -q '^track 5 (cylinder 1, head 1; logical 5-5) interleave 3: 1 7 13 2 ' ||
  fail "layout text: $(kd layout "$img" --track 5)"

kd create "$work/t.img" --profile xt-rll-adapted --interleave 4 --content zero
kd layout "$work/t.img" --track 1 --json | jq -e '.tracks[0] | .logical_first == 1 and .logical_last == 3
  and .interleave == 4' >/dev/null || fail "translated layout: $(kd layout "$work/t.img" --track 1 --json)"
kd info "$work/t.img" --json | jq -e '.interleave_runs == [{"first":0,"last":2459,"logical_first":0,
  "logical_last":3759,"interleave":4}]' >/dev/null || fail "translated info: $(kd info "$work/t.img" --json)"
kd create "$work/odd.img" --profile odd-18 >/dev/null
kd info "$work/odd.img" --json | jq -e '.adjustment | .first == null and .last_logical == null
  and .untouched == [{"first":0,"last":2323,"logical_first":0,"logical_last":2459}]' >/dev/null ||
  fail "odd-18: the adjustment touches nothing: $(kd info "$work/odd.img" --json | jq -c .adjustment)"
kd info "$work/odd.img" | grep -q '^untouched    tracks 0-2323 (logical 0-2459) keep the interleave they have: no sector format fits' ||
  fail "odd-18 info text"
echo "ok create, info, layout"

# --- export and import -----------------------------------------------------------------
kd export "$img" "$work/a.raw"
[ "$(stat -c %s "$work/a.raw")" -eq $((615 * 4 * 17 * 512)) ] || fail "export size"
[ "$(dd if="$work/a.raw" bs=512 skip=$(((612 * 4 + 3) * 17)) count=1 status=none | head -c 25)" = \
  "KORVALIN C=0612 H=3 S=01 " ] || fail "sector 612/3/1 does not name itself"
kd create "$work/b.img" --interleave 5 --content zero
kd import "$work/b.img" "$work/a.raw"
kd export "$work/b.img" "$work/b.raw"
cmp -s "$work/a.raw" "$work/b.raw" || fail "import and export do not give the same data"
kd layout "$work/b.img" --track 77 --json | jq -e '.tracks[0].interleave == 5' >/dev/null || fail "import kept no layout"
kd create "$work/c.img" --content "raw:$work/a.raw"
kd export "$work/c.img" "$work/c.raw"
cmp -s "$work/a.raw" "$work/c.raw" || fail "create from raw"
echo "ok export, import"

# --- defects -----------------------------------------------------------------------
kd defect "$img" add --track 2361 --sector 3 --kind read
kd defect "$img" add --track 10 --sector 17 --kind transient
kd defect "$img" add --track 2361 --sector 3 --kind write  # replaces the read defect
[ "$(kd defect "$img" list --json | jq -c '.defects')" = \
  '[{"track":10,"cylinder":2,"head":2,"sector":17,"kind":"transient"},{"track":2361,"cylinder":590,"head":1,"sector":3,"kind":"write"}]' ] ||
  fail "defect list: $(kd defect "$img" list --json)"
kd info "$img" --json | jq -e '.defects | length == 2' >/dev/null || fail "info shows no defects"
kd defect "$img" clear --track 10
[ "$(kd defect "$img" list --json | jq '.defects | length')" -eq 1 ] || fail "clear of one track"
kd defect "$img" clear
kd defect "$img" list | grep -q '^no defects$' || fail "clear all"
echo "ok defects"

# --- bad input: exit codes, one line, nothing changed ------------------------------------
sum() { sha256sum "$@" | cut -c1-64; }
before=$(sum "$img" "$work/a.raw")
expect_exit 2 "no command"
expect_exit 2 "unknown command" frobnicate
expect_exit 2 "unknown profile" create "$work/x.img" --profile at-mfx
expect_exit 2 "interleave out of range" create "$work/x.img" --interleave 17
expect_exit 2 "unknown content" create "$work/x.img" --content random
expect_exit 2 "raw of the wrong size" create "$work/x.img" --content "raw:$work/profiles.json"
expect_exit 2 "existing image" create "$img"
[ ! -e "$work/x.img" ] || fail "a refused create left a file"
expect_exit 2 "missing image" info "$work/none.img"
expect_exit 2 "foreign file" info "$work/profiles.json"
expect_exit 2 "track out of range" layout "$img" --track 2460
expect_exit 2 "import of the wrong size" import "$img" "$work/profiles.json"
expect_exit 2 "defect without a kind" defect "$img" add --track 1 --sector 1
expect_exit 2 "defect of an unknown kind" defect "$img" add --track 1 --sector 1 --kind sticky
expect_exit 2 "defect sector out of range" defect "$img" add --track 1 --sector 18 --kind read
expect_exit 2 "unknown defect action" defect "$img" remove
expect_exit 2 "unknown lost action" lost "$img" forget
[ "$(sum "$img" "$work/a.raw")" = "$before" ] || fail "bad input changed a file"

cp "$img" "$work/damaged.img"
printf '\xde\xad' | dd of="$work/damaged.img" bs=1 seek=60 conv=notrunc status=none
expect_exit 1 "damaged header" info "$work/damaged.img"
expect_exit 1 "damaged header on export" export "$work/damaged.img" "$work/d.raw"
[ ! -e "$work/d.raw" ] || fail "an export of a damaged image left a file"
cp "$img" "$work/short.img"
truncate -s 100000 "$work/short.img"
expect_exit 1 "truncated image" layout "$work/short.img"

# A sector lost by a bad format: exported as F6h, counted, exit 1.
kd create "$work/lost.img" --profile at-mfm
python3 - "$work/lost.img" <<'EOF'
import struct, sys
# Slot 0 of track 0 (the slots begin at 49152): make position 1 (ID 7) a
# second ID 1 and seal the header again.
with open(sys.argv[1], 'r+b') as f:
    f.seek(49152)
    h = bytearray(f.read(512))
    h[32 + 1] = 1
    fnv = 0xcbf29ce484222325
    for b in h[:504]:
        fnv = ((fnv ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    h[504:512] = struct.pack('<Q', fnv)
    f.seek(49152)
    f.write(h)
EOF
expect_exit 1 "export with a lost sector" export "$work/lost.img" "$work/lost.raw"
grep -q '^korvalin-disk: 1 sector was missing' "$work/err" || fail "lost sector not counted: $(cat "$work/err")"
[ "$(stat -c %s "$work/lost.raw")" -eq $((615 * 4 * 17 * 512)) ] || fail "export with a lost sector has the wrong size"
[ "$(dd if="$work/lost.raw" bs=512 skip=6 count=1 status=none | od -An -v -tx1 | tr -d ' \n')" = \
  "$(printf 'f6%.0s' $(seq 512))" ] ||
  fail "the lost sector 7 is not F6h"
echo "ok bad input"
