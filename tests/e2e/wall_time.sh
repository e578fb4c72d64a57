#!/usr/bin/env bash
# Emulated time keeps step with the wall clock at --speed 1 while a user types:
# a key every 0.3 s (5.5 ticks) at the main prompt for about ten seconds, in
# the terminal (tmux), the window (Xvfb) and a paced script, and the report's
# emulated_seconds within one tick and some scheduling slack of its
# wall_seconds. (Before, every key cut off the part of a tick before it: 0.94 s
# lost over these thirty keys in tmux.)
set -euo pipefail
source "$SRC/tests/e2e/xvfb_helpers.bash"
source "$SRC/tests/e2e/tmux_helpers.bash"
trap 'tmux_cleanup; cleanup' EXIT
export SDL_AUDIODRIVER=dummy

"$KORVALIN_DISK" create "$work/c.img" >/dev/null
keys=30
pause=0.3

# in_step NAME REPORT: emulated and wall time of the run within one tick
# (0.055 s) and 0.25 s of slack for the host's start and end on a busy machine
in_step() {
  jq -e '(.emulated_seconds - .wall_seconds) | fabs <= 0.305' "$2" >/dev/null ||
    fail "$1: emulated and wall time apart: $(jq -c '{emulated_seconds, wall_seconds}' "$2")"
  echo "$1: $(jq -c '{emulated_seconds, wall_seconds}' "$2")"
}

# The terminal.
tmux_socket wall
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
  "TERM=screen $KORVALIN --disk0 $work/c.img --help-dir $SRC/data --speed 1 --quiet --report $work/terminal.json; echo \$? >$work/terminal.rc; sleep 60"
tmux_wait_for 30 "Optimize Interleave" || fail "the terminal shows no main screen"
for i in $(seq "$keys"); do
  if ((i % 2)); then tmux -L "$sock" send-keys x; else tmux -L "$sock" send-keys BSpace; fi
  sleep "$pause"
done
tmux -L "$sock" send-keys Escape
for _ in $(seq 600); do [ -s "$work/terminal.rc" ] && break; sleep 0.05; done
[ "$(cat "$work/terminal.rc" 2>/dev/null)" = 0 ] || fail "the terminal run did not end normally"
in_step terminal "$work/terminal.json"

# The window.
"$KORVALIN" --window --scale 1 --disk0 "$work/c.img" --help-dir "$SRC/data" --speed 1 --quiet \
  --report "$work/window.json" 2>"$work/window.err" &
kpid=$!
wid=$(timeout 60 xdotool search --sync --name '^KORVALIN' 2>/dev/null | head -1) || true
[ -n "$wid" ] || { cat "$work/window.err" >&2; fail "no window appeared within 60 s"; }
for i in $(seq "$keys"); do
  if ((i % 2)); then xdotool key --window "$wid" x; else xdotool key --window "$wid" BackSpace; fi
  sleep "$pause"
done
xdotool key --window "$wid" Escape 2>/dev/null || true
wait "$kpid" || fail "the window run did not end normally"
kpid=""
in_step window "$work/window.json"

# A paced script.
for i in $(seq "$keys"); do
  if ((i % 2)); then echo "type x"; else echo "key Backspace"; fi
  echo "sleep 300"
done >"$work/script"
echo "key Esc" >>"$work/script"
"$KORVALIN" --script "$work/script" --disk0 "$work/c.img" --help-dir "$SRC/data" --speed 1 \
  --report "$work/script.json"
in_step script "$work/script.json"
echo ok
