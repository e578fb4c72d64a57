#!/usr/bin/env bash
# Host signals during F1 in a real terminal (tmux): SIGTERM, SIGHUP, SIGINT
# and SIGQUIT stop the operation under way at its next safe point as a break
# would, every held track is written back, the program ends with 128 + the
# signal's number and one line on standard error, and the exported disk is
# byte for byte what it was.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}" "${SRC:?}"
work="$(mktemp -d)"
source "$SRC/tests/e2e/tmux_helpers.bash"
sock=""
trap 'tmux_cleanup; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$KORVALIN_DISK" create "$work/fresh.img" --profile at-mfm >/dev/null
"$KORVALIN_DISK" export "$work/fresh.img" "$work/before.raw"

wait_for() {  # wait_for TEXT: until the pane shows TEXT (20 s at most)
  tmux_wait_for 20 "$1" && return 0
  tmux_pane >&2
  fail "timed out waiting for: $1"
}

# start SPEED: korvalin on a fresh copy of the disk in a tmux server of its own
start() {
  rm -f "$work/rc" "$work/pid" "$work/stderr"
  cp "$work/fresh.img" "$work/c.img"
  tmux_socket sig
  tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "sh -c 'echo \$\$ >$work/pid; exec env TERM=screen $KORVALIN --disk0 $work/c.img --help-dir $SRC/data --speed $1 --quiet 2>$work/stderr'; echo \$? >$work/rc"
  wait_for "F1 ......... Optimize Interleave"
}

# finish CODE: the program ended with CODE; prints its standard error
finish() {
  for _ in $(seq 400); do [ -s "$work/rc" ] && break; sleep 0.05; done
  [ -s "$work/rc" ] || fail "the program did not end"
  [ "$(cat "$work/rc")" = "$1" ] || { cat "$work/stderr" >&2; fail "exit code $(cat "$work/rc"), expected $1"; }
  cat "$work/stderr"
}

# kept: the disk holds exactly its data, every track in a regular order
kept() {
  "$KORVALIN_DISK" export "$work/c.img" "$work/after.raw"
  cmp "$work/before.raw" "$work/after.raw" >&2 || fail "$1: the disk's data changed"
  "$KORVALIN_DISK" layout "$work/c.img" --json |
    jq -e '[.tracks[] | select(.interleave == null)] | length == 0' >/dev/null ||
    fail "$1: a track has a broken sector order"
}

# signal, speed, what the screen shows when it is sent, what the line must say;
# each speed leaves the phase seconds of wall time, so that a busy machine
# still sees it (once the signal is in, the program no longer waits for the
# wall clock)
while read -r sig speed shown said; do
  start "$speed"
  tmux -L "$sock" send-keys F1
  wait_for "${shown//_/ }"
  kill "-$sig" "$(cat "$work/pid")"
  err=$(finish $((128 + $(kill -l "$sig"))))
  [ "$(wc -l <<<"$err")" = 1 ] || fail "SIG$sig: standard error is not one line: $err"
  grep -q "^korvalin: SIG$sig: ${said//_/ }.*; no data was lost$" <<<"$err" || fail "SIG$sig: $err"
  kept "SIG$sig while '${shown//_/ }'"
  echo "ok SIG$sig during '${shown//_/ }': $err"
done <<'CASES'
TERM 1 FORMAT-ANALYSIS the_format_test_ended
HUP 50 INTERLEAVE-TESTSERIE'S the_interleave_analysis_stopped
INT 100 Z.E.B._is_running the_adjustment_to_interleave_2_stopped
QUIT 100 Remain: the_adjustment_to_interleave_2_stopped
CASES

# In the adjustment's break dialog: the signal answers it as F6 would.
start 100
tmux -L "$sock" send-keys F1
wait_for "Z.E.B. is running"
tmux -L "$sock" send-keys Space
wait_for "Illegal interrupt support, really?"
kill -TERM "$(cat "$work/pid")"
err=$(finish 143)
grep -q "^korvalin: SIGTERM: the adjustment to interleave 2 stopped.*; no data was lost$" <<<"$err" || fail "dialog: $err"
kept "SIGTERM in the break dialog"
echo "ok SIGTERM in the adjustment's break dialog"

# At the main prompt nothing is under way: the program just ends.
start 1
kill -HUP "$(cat "$work/pid")"
err=$(finish 129)
[ "$err" = "korvalin: SIGHUP: no disk operation was under way; no data was lost" ] || fail "main prompt: $err"
kept "SIGHUP at the main prompt"
echo "ok SIGHUP at the main prompt"
