#!/usr/bin/env bash
# korvalin in a real terminal: tmux at 80 x 25, keys sent as a terminal sends
# them, the screen read back from the pane.
set -euo pipefail
work="$(mktemp -d)"
source "$SRC/tests/e2e/tmux_helpers.bash"
tmux_socket e2e
export LANG=C.UTF-8   # tmux passes code page 437's frames on only in a UTF-8 locale
trap 'tmux_cleanup; rm -rf "$work"' EXIT
"$KORVALIN_DISK" create "$work/c.img" --profile at-mfm >/dev/null
"$KORVALIN_DISK" export "$work/c.img" "$work/before.raw"

tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
  "TERM=screen $KORVALIN --disk0 $work/c.img --help-dir $SRC/data --speed 50 --quiet; echo \$? >$work/rc; sleep 60"
pane() { tmux -L "$sock" capture-pane -p 2>/dev/null; }
wait_for() {  # wait_for TEXT: until the pane shows TEXT (10 s at most)
  tmux_wait_for 10 "$1" && return 0
  echo "timed out waiting for: $1" >&2
  pane >&2
  return 1
}
wait_gone() {  # wait_gone TEXT: until the pane no longer shows TEXT
  for _ in $(seq 200); do
    pane | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  echo "still showing: $1" >&2
  return 1
}
send() { tmux -L "$sock" send-keys "$@"; }

wait_for "F1 ......... Optimize Interleave"
wait_for "LOC.DRIVE: C: with 21.4 MB. 17 Sectors per Track"
pane | grep -qF "KORVALIN Version 1.5"
pane | grep -q "╔"   # code page 437 frames arrive as Unicode

send F6
wait_for "HELP-MENU & FIRST INFOS:"
send Escape
wait_gone "HELP-MENU"

send C-] 6                      # the second way to type F6
wait_for "HELP-MENU & FIRST INFOS:"
send C-] e                      # ... and Esc
wait_gone "HELP-MENU"

send M-F1                       # Alt-F1: the main loop's help topic M1
wait_for "LEAFMARK: V 1.7"
send Escape
wait_gone "LEAFMARK: V 1.7"
wait_for "F1 ......... Optimize Interleave"

send F3
wait_for "MFM-1:1 Normal TYP 1"
send Escape
for _ in $(seq 200); do [ -s "$work/rc" ] && break; sleep 0.05; done
[ "$(cat "$work/rc")" = 0 ]
wait_for "ZEB finish."   # printed on the real terminal after the program gave it back
"$KORVALIN_DISK" export "$work/c.img" "$work/after.raw"
cmp "$work/before.raw" "$work/after.raw"
echo "terminal run: main screen, help menu, help viewer, format analysis and ZEB finish. all seen"
