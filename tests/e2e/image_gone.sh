#!/usr/bin/env bash
# An image deleted, replaced (another file moved over it) or renamed while a
# run uses it: the run stops at its next wait for input as at a break, says on
# standard error that the image's name no longer leads to it and where its
# data is kept, and ends with exit code 6 (its report too); the data is kept
# under a new name beside the old one (PATH.korvalin-rescued, -2 where that
# is taken), never in place of any file, and is exactly the disk's data. In
# a script paced at --speed 0.2 … 1 (deleted during the format test, or while
# a sleep is pending) and in a terminal (tmux), where the program sits at its
# prompt and stops by itself within a second or two.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}" "${SRC:?}"
work="$(mktemp -d)"
source "$SRC/tests/e2e/tmux_helpers.bash"
trap 'tmux_cleanup; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$KORVALIN_DISK" create "$work/fresh.img" --geometry 100/2/17 >/dev/null
"$KORVALIN_DISK" export "$work/fresh.img" "$work/before.raw"
echo "not an image" >"$work/other"

# row NAME WHAT SPEED SCRIPT-TEXT: a script run on DIR/c.img; WHAT is done to
# the image once the script's SYNC dump appears (plus DELAY seconds)
row() {
  local name=$1 what=$2 speed=$3 delay=$4 text=$5 d="$work/$1" pid rc=0
  mkdir "$d"
  cp "$work/fresh.img" "$d/c.img"
  [ "$name" != taken ] || echo "someone else's" >"$d/c.img.korvalin-rescued"
  printf '%b' "$text" | sed "s#SYNC#$d/sync#" >"$d/script"
  "$KORVALIN" --script "$d/script" --speed "$speed" --disk0 "$d/c.img" --help-dir "$SRC/data" \
    --report "$d/report.json" >/dev/null 2>"$d/err" &
  pid=$!
  for _ in $(seq 600); do [ -e "$d/sync" ] && break; sleep 0.05; done
  sleep "$delay"
  case $what in
    delete) rm "$d/c.img" ;;
    replace) cp "$work/other" "$d/new" && mv "$d/new" "$d/c.img" ;;
    rename) mv "$d/c.img" "$d/moved.img" ;;
  esac
  wait "$pid" || rc=$?
  echo "$rc" >"$d/rc"
}

# kept NAME RESCUED STOPPED: the row's verdict; STOPPED is what the stop's
# line says, empty where the program ended by its own key before a wait for
# input saw the loss (then the end of the run sees it)
kept() {
  local d="$work/$1" rescued=$2 stopped=$3
  [ "$(cat "$d/rc")" = 6 ] || echo "exit code $(cat "$d/rc")"
  grep -qxF "korvalin: $d/c.img no longer leads to the disk image this run wrote (deleted, renamed or replaced while it ran); its data is kept as $d/$rescued" "$d/err" ||
    echo "not the line that names the kept data"
  if [ -n "$stopped" ]; then
    grep -q "^korvalin: the run stopped for that: $stopped; no data was lost$" "$d/err" || echo "not the stop's line"
  else
    [ "$(wc -l <"$d/err")" = 1 ] || echo "more than the one line"
  fi
  jq -e '.exit_code == 6' "$d/report.json" >/dev/null 2>&1 || echo "the report does not say 6"
  "$KORVALIN_DISK" export "$d/$rescued" "$d/after.raw" 2>/dev/null && cmp -s "$work/before.raw" "$d/after.raw" ||
    echo "the kept image does not hold the disk's data"
}

pids=()
row delete delete 0.2 3 'dump SYNC\nkey F3\nexpect TYPE MFM-1:1\nsleep 1000\nkey Esc\n' & pids+=($!)
row replace replace 1 0.2 'expect Optimize Interleave\ndump SYNC\nsleep 1500\nkey Esc\n' & pids+=($!)
row rename rename 1 0.2 'expect Optimize Interleave\ndump SYNC\nsleep 1500\nkey Esc\n' & pids+=($!)
row taken delete 1 0.2 'expect Optimize Interleave\ndump SYNC\nsleep 1500\nkey Esc\n' & pids+=($!)

# The terminal: deleted while the program waits at its prompt; it stops by
# itself, without a key.
mkdir "$work/terminal"
cp "$work/fresh.img" "$work/terminal/c.img"
tmux_socket gone
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
  "env TERM=screen $KORVALIN --disk0 $work/terminal/c.img --help-dir $SRC/data --quiet --report $work/terminal/report.json 2>$work/terminal/err; echo \$? >$work/terminal/rc"
tmux_wait_for 20 "Optimize Interleave" || true
rm "$work/terminal/c.img"
for _ in $(seq 200); do [ -s "$work/terminal/rc" ] && break; sleep 0.05; done
[ -s "$work/terminal/rc" ] || fail "the terminal run did not stop by itself within 10 s of its image's deletion"
wait "${pids[@]}"

failed=0
check() {  # check NAME RESCUED STOPPED
  local verdict
  verdict=$(kept "$@")
  if [ -n "$verdict" ]; then
    echo "FAIL $1: $(paste -sd ';' <<<"$verdict") ($(paste -sd '|' "$work/$1/err"))" >&2
    failed=1
  else
    echo "ok $1: $(tail -c +11 "$work/$1/err" | head -1 | sed 's/.*; its data/its data/')"
  fi
}
check delete c.img.korvalin-rescued "no disk operation was under way"
check replace c.img.korvalin-rescued ""
check rename c.img.korvalin-rescued ""
check taken c.img.korvalin-rescued-2 ""
check terminal c.img.korvalin-rescued "no disk operation was under way"
[ "$failed" = 0 ] || exit 1

cmp -s "$work/other" "$work/replace/c.img" || fail "the file moved over the image was touched"
[ "$(cat "$work/taken/c.img.korvalin-rescued")" = "someone else's" ] || fail "a file under the first name was replaced"
[ "$(stat -c %i "$work/rename/moved.img")" = "$(stat -c %i "$work/rename/c.img.korvalin-rescued")" ] ||
  fail "a renamed image is not kept as a second name of the same file"
echo "ok the moved image kept as a second name of itself, nothing replaced"
