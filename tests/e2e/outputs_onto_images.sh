#!/usr/bin/env bash
# No output of korvalin or korvalin-disk replaces another KORVALIN disk image,
# idle or in use by a running program, named directly or through a link: each
# is refused with one line naming the image and exit code 2 before anything
# is written. An image that takes an output's name while a run goes on stays
# too: the output is given up when it would take its place.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}" "${SRC:?}"
work="$(mktemp -d)"
holder=""
trap '[ -z "$holder" ] || kill -9 "$holder" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$KORVALIN_DISK" create "$work/a.img" >/dev/null
"$KORVALIN_DISK" create "$work/b.img" --drive-type 1 >/dev/null
ln -s b.img "$work/link.img"
printf 'key Esc\n' >"$work/esc.script"

# output KIND TARGET: one output of KIND onto TARGET, from a run on a.img
output() {
  local kind=$1 target=$2
  local run=("$KORVALIN" --disk0 "$work/a.img" --help-dir "$SRC/data")
  case $kind in
    export) "$KORVALIN_DISK" export "$work/a.img" "$target" ;;
    --*) "${run[@]}" --script "$work/esc.script" "$kind" "$target" ;;
    *) printf '%s %s\nkey Esc\n' "$kind" "$target" | "${run[@]}" --script - ;;
  esac
}

# refused TARGET SAYS: every output onto TARGET is refused, naming the image
refused() {
  local target=$1 says=$2 rc
  cp "$work/b.img" "$work/b.copy"
  for kind in export --report --trace --screen-dump --screenshot dump dump-attrs screenshot; do
    rc=0
    output "$kind" "$target" >/dev/null 2>"$work/err" || rc=$?
    [ "$rc" = 2 ] || fail "$kind onto $target: exit $rc ($(cat "$work/err"))"
    [ "$(wc -l <"$work/err")" = 1 ] && grep -qF -- "$says" "$work/err" ||
      fail "$kind onto $target: '$(cat "$work/err")' does not say '$says'"
    cmp -s "$work/b.img" "$work/b.copy" || fail "$kind onto $target changed the image"
  done
  [ "$(ls "$work" | grep -c '\.new-')" = 0 ] || fail "a temporary file stayed: $(ls "$work")"
  echo "ok every output onto $target refused: $(cat "$work/err")"
}

refused "$work/b.img" "cannot write $work/b.img: it is a KORVALIN disk image: remove it first"
refused "$work/link.img" "$work/b.img is a KORVALIN disk image"

# b.img in use: a run waits at its prompt, paced, until it is killed there
# (with nothing in work).
printf 'sleep 600000\nkey Esc\n' >"$work/hold.script"
"$KORVALIN" --script "$work/hold.script" --speed 1 --disk0 "$work/b.img" 2>/dev/null &
holder=$!
for _ in $(seq 200); do
  [ "$("$KORVALIN_DISK" info "$work/b.img" --json | jq '.in_use.pid')" = "$holder" ] && break
  sleep 0.05
done
refused "$work/b.img" "it is a KORVALIN disk image, in use by process $holder"
# Even with its header overwritten, the lock tells that a run holds it.
dd if="$work/b.img" of="$work/magic" bs=16 count=1 status=none
printf 'XXXXXXXXXXXXXXXX' | dd of="$work/b.img" conv=notrunc status=none
refused "$work/b.img" "it is locked by process $holder"
dd if="$work/magic" of="$work/b.img" conv=notrunc status=none
kill -9 "$holder"
wait "$holder" 2>/dev/null || true
holder=""
"$KORVALIN_DISK" info "$work/b.img" >/dev/null || fail "the held image no longer opens"

# An image that appears under the output's name during the run stays; the
# output says why it was not written.
printf 'sleep 3000\nkey Esc\n' >"$work/late.script"
"$KORVALIN" --script "$work/late.script" --speed 1 --disk0 "$work/a.img" --report "$work/late.img" \
  --trace "$work/late.trace" 2>"$work/err" &
run=$!
sleep 0.5
"$KORVALIN_DISK" create "$work/late.img" --drive-type 1 >/dev/null
"$KORVALIN_DISK" create "$work/late.trace" --drive-type 1 >/dev/null
cp "$work/late.img" "$work/late.copy"
wait "$run" || fail "the run ended with exit code $?"
for out in late.img late.trace; do
  grep -qF "cannot write $work/$out: it is a KORVALIN disk image" "$work/err" ||
    fail "the $out output's refusal at the end: $(cat "$work/err")"
  "$KORVALIN_DISK" info "$work/$out" >/dev/null || fail "$out was replaced"
done
cmp -s "$work/late.img" "$work/late.copy" || fail "the image that took the report's name changed"
[ "$(ls "$work" | grep -c '\.new-')" = 0 ] || fail "a temporary file stayed: $(ls "$work")"
echo "ok an image created under an output's name during the run stays: $(head -1 "$work/err")"
