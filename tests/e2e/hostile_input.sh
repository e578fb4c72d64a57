# Hostile input from the outside: output paths that are the disk, special
# files in place of images, raw files and scripts, host write errors. Each is
# refused with one line on standard error (or handled soundly), never a crash
# or a hang, and no image changes.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}" "${SRC:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"

# refused CODE TEXT COMMAND...: ends with CODE within 20 s, one line on stderr holding TEXT.
refused() {
  local want=$1 text=$2 rc=0
  shift 2
  timeout 20 "$@" >out 2>err </dev/null || rc=$?
  [ "$rc" -eq "$want" ] || fail "$*: exit $rc, wanted $want ($(cat err))"
  [ "$(wc -l <err)" -eq 1 ] || fail "$*: not one line on stderr: $(cat err)"
  grep -qF -- "$text" err || fail "$*: '$text' not in: $(cat err)"
}

# unchanged FILE...: each file still has the checksum taken by `keep`.
keep() { md5sum "$@" >"$work/kept"; }
unchanged() { md5sum --quiet -c "$work/kept" || fail "an image changed"; }

"$KORVALIN_DISK" create c.img
"$KORVALIN_DISK" create d.img --profile xt-mfm --content zero
mkdir -p xdg/korvalin sub
"$KORVALIN_DISK" create xdg/korvalin/c.img
ln -s c.img link.img
ln c.img hard.img
keep c.img d.img xdg/korvalin/c.img

# --- an output that is an image -----------------------------------------------------
for target in c.img link.img hard.img sub/../c.img "$work/c.img"; do
  refused 2 "it is the disk image" "$KORVALIN_DISK" export c.img "$target"
  for dump in dump dump-attrs; do
    printf '%s %s\nkey Esc\n' "$dump" "$target" >s
    refused 2 "it is the disk image" "$KORVALIN" --script s --disk0 c.img --help-dir "$SRC/data"
  done
done
printf 'dump d.img\nkey Esc\n' >s
refused 2 "it is the disk image d.img" "$KORVALIN" --script s --disk0 c.img --disk1 d.img --help-dir "$SRC/data"
printf 'dump-attrs %s\nkey Esc\n' "$work/xdg/korvalin/c.img" >s
refused 2 "it is the disk image" env XDG_DATA_HOME="$work/xdg" "$KORVALIN" --script s --help-dir "$SRC/data"
printf 'key Esc\n' >s
for opt in --trace --screen-dump --report; do
  refused 2 "it is the disk image" "$KORVALIN" --script s --disk0 c.img --help-dir "$SRC/data" $opt hard.img
  refused 2 "it is the disk image d.img" "$KORVALIN" --script s --disk0 c.img --disk1 d.img --help-dir "$SRC/data" $opt d.img
  refused 2 "it is the disk image" env XDG_DATA_HOME="$work/xdg" "$KORVALIN" --script s --help-dir "$SRC/data" \
    $opt xdg/korvalin/c.img
done
# An image about to be created is as safe as one that exists.
printf 'dump new.img\nkey Esc\n' >s
refused 2 "it is the disk image new.img" "$KORVALIN" --script s --disk0 new.img --help-dir "$SRC/data"
[ ! -e new.img ] || fail "the run created new.img before refusing its output"
unchanged
echo "ok no output lands on an image"

# --- export targets: new or regular files, written whole or not at all ------------------
mkfifo fifo
for target in fifo /dev/zero /dev/null sub; do
  refused 2 "cannot write" "$KORVALIN_DISK" export c.img "$target"
done
"$KORVALIN_DISK" export c.img a.raw
cp a.raw a.copy
keep c.img d.img a.raw
# `ulimit -f` (in 512-byte blocks) below the raw image's size: the reason, once;
# the old export whole; no temporary file.
refused 2 "File too large" bash -c "ulimit -f 20000; exec '$KORVALIN_DISK' export c.img a.raw"
unchanged
[ -z "$(find . -name '*.new-*')" ] || fail "a temporary file was left: $(find . -name '*.new-*')"
refused 2 "File too large" bash -c "ulimit -f 20000; exec '$KORVALIN_DISK' create big.img --profile big"
[ ! -e big.img ] && [ -z "$(find . -name '*.new-*')" ] || fail "create left a file behind: $(ls)"
echo "ok export targets and host write errors"

# --- special files where an image, a directory or the help file belongs ---------------------
ln -s loop loop
ln -s loopdir/x loopdir
mkdir hidden
for image in fifo /dev/zero sub loop loopdir/c.img; do
  printf 'key Esc\n' >s
  refused 2 "$image" "$KORVALIN" --script s --disk0 "$image" --help-dir "$SRC/data"
  refused 2 "$image" "$KORVALIN" --script s --disk0 c.img --disk1 "$image" --help-dir "$SRC/data"
  for cmd in info layout; do refused 2 "$image" "$KORVALIN_DISK" $cmd "$image"; done
  refused 2 "$image" "$KORVALIN_DISK" export "$image" x.raw
  refused 2 "$image" "$KORVALIN_DISK" create new.img --content "raw:$image"
  refused 2 "$image" "$KORVALIN_DISK" import c.img "$image"
done
refused 2 "--help-dir loop" "$KORVALIN" --script s --disk0 c.img --help-dir loop
(cd hidden && ln -s ZEB.HLP ZEB.HLP &&
  refused 2 "ZEB.HLP: Too many levels of symbolic links" "$KORVALIN" --script ../s --disk0 ../c.img)
unchanged
# A help file that would block or never end is one that cannot be read: the box.
mkdir -p help/fifo help/device help/huge help/dir/ZEB.HLP
mkfifo help/fifo/ZEB.HLP
ln -s /dev/zero help/device/ZEB.HLP
truncate -s 17M help/huge/ZEB.HLP
printf 'key Alt-F2\nexpect Die Hilfedatei ist nicht gefunden worden!\nkey Space\nexpect Optimize\nkey Esc\n' >s
for dir in fifo device huge dir; do
  rc=0
  timeout 20 "$KORVALIN" --script s --disk0 c.img --help-dir "help/$dir" 2>err || rc=$?
  [ "$rc" -eq 0 ] || fail "ZEB.HLP as $dir: exit $rc ($(cat err))"
done
echo "ok special files: refused at once or the missing help file's box"

# --- a host error while the program writes: its box as ever, the reason once ---------------
cp c.img w.img
printf 'key F2\nexpect DISK ERROR\nkey Esc\nkey Esc\nkey Esc\n' >s
rc=0
(ulimit -f 20000; exec "$KORVALIN" --script s --disk0 w.img --help-dir "$SRC/data") 2>err || rc=$?
[ "$rc" -eq 0 ] || fail "a run beyond ulimit -f: exit $rc ($(cat err))"
[ "$(grep -c "File too large" err)" -eq 1 ] || fail "the host's reason not named once: $(cat err)"
grep -qF "korvalin: cannot write w.img: File too large" err || fail "the reason does not name the image: $(cat err)"
# ... and when the power fails after it, the reason is still named.
cp c.img w.img
rc=0
(ulimit -f 20000; exec "$KORVALIN" --script s --disk0 w.img --help-dir "$SRC/data" --power-fail-after 40) 2>err || rc=$?
[ "$rc" -eq 9 ] || fail "a power failure beyond ulimit -f: exit $rc ($(cat err))"
[ "$(grep -c "cannot write w.img: File too large" err)" -eq 1 ] || fail "the power failure hid the host's reason: $(cat err)"
printf 'key Esc\n' >s
"$KORVALIN" --script s --disk0 c.img --help-dir "$SRC/data" --trace /dev/full --screen-dump /dev/full 2>err || true
[ "$(grep -c "cannot write /dev/full: No space left on device" err)" -eq 2 ] ||
  fail "the outputs' host errors are not named once each: $(cat err)"
echo "ok host write errors named once"

# --- the trace is written whole also when the power fails -------------------------------------
mkdir traces
printf 'the last run\n' >traces/t.jsonl
printf 'key F3\nexpect no such screen\n' >s
rc=0
"$KORVALIN" --script s --disk0 w.img --help-dir "$SRC/data" --power-fail-after 20 --trace traces/t.jsonl 2>err || rc=$?
[ "$rc" -eq 9 ] || fail "power failure: exit $rc ($(cat err))"
[ "$(jq -s '[.[] | select(.int == "13h")] | length' traces/t.jsonl)" -eq 20 ] ||
  fail "the trace of a power failure lacks its requests: $(head -3 traces/t.jsonl)"
[ "$(ls traces)" = t.jsonl ] || fail "a temporary file was left beside the trace: $(ls traces)"
echo "ok the trace of a power failure"

# --- info, layout and export beside a running adjustment -----------------------------------
# info and layout read each track whole or say the image is in use; never that it is damaged.
# An export is refused while the adjustment holds tracks in memory (it would take their
# filler for data), naming the process; one taken once the run has ended is the disk's data.
"$KORVALIN_DISK" create busy.img
"$KORVALIN_DISK" export busy.img busy.before
{
  for _ in $(seq 1 40); do
    printf 'key F4\ntype 5\nkey F2\nexpect Interleave just adjusted.\nkey F4\ntype 3\nkey F2\nexpect Interleave just adjusted.\n'
  done
  printf 'key Esc\n'
} >adjust
"$KORVALIN" --script adjust --disk0 busy.img --help-dir "$SRC/data" 2>busy.err &
runner=$!
# From the moment the run holds its image.
until [ "$("$KORVALIN_DISK" info busy.img --json | jq '.in_use.pid')" = "$runner" ]; do
  kill -0 "$runner" 2>/dev/null || fail "the adjustments ended before they began ($(cat busy.err))"
  sleep 0.01
done
tries=0
while kill -0 "$runner" 2>/dev/null; do
  for cmd in "info busy.img --json" "layout busy.img --json" "export busy.img busy.raw"; do
    rc=0
    timeout 20 "$KORVALIN_DISK" $cmd >out 2>err || rc=$?
    [ "$rc" -eq 0 ] || { [ "$rc" -eq 2 ] && grep -qF "in use by process $runner" err; } ||
      fail "korvalin-disk $cmd beside the adjustment: exit $rc ($(cat err))"
    if [ "${cmd%% *}" = export ]; then
      [ "$rc" -ne 0 ] || cmp -s busy.before busy.raw || fail "an export after the adjustments is not the disk's data"
      [ "$rc" -eq 0 ] || grep -qF "export it when that run has ended" err || fail "export refused: $(cat err)"
    fi
  done
  tries=$((tries + 1))
done
rc=0
wait "$runner" || rc=$?
[ "$rc" -eq 0 ] || fail "the adjustments ended with exit $rc ($(cat busy.err))"
[ "$tries" -ge 2 ] || fail "the readers ran only $tries times beside the adjustments"
"$KORVALIN_DISK" export busy.img busy.after
cmp -s busy.before busy.after || fail "the adjustments lost data"
echo "ok readers beside running adjustments ($tries rounds)"
