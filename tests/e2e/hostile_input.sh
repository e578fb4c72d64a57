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
