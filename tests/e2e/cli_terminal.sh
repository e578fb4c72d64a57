#!/usr/bin/env bash
# The command line's errors in a real terminal (tmux): found before any disk
# is created, and on standard error once the terminal is given back.
set -euo pipefail
work="$(mktemp -d)"
source "$SRC/tests/e2e/tmux_helpers.bash"
tmux_socket cli
export LANG=C.UTF-8
trap 'tmux_cleanup; rm -rf "$work"' EXIT
"$KORVALIN_DISK" create "$work/c.img" >/dev/null
cp "$work/c.img" "$work/c.copy"

# in_terminal NAME TERM ARGS...: runs korvalin in an 80 x 25 pane with the
# default image under $work/NAME; its exit code goes to $work/NAME.rc, its
# standard error to $work/NAME.err.
in_terminal() {
  local name="$1" term="$2"; shift 2
  mkdir -p "$work/home" "$work/tmp"
  tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "HOME=$work/home TMPDIR=$work/tmp XDG_DATA_HOME=$work/$name TERM=$term $KORVALIN $* 2>$work/$name.err; echo \$? >$work/$name.rc"
  for _ in $(seq 200); do [ -s "$work/$name.rc" ] && return 0; sleep 0.05; done
  echo "$name: korvalin did not end" >&2
  exit 1
}

# expect NAME CODE TEXT: the exit code, one line on standard error holding TEXT.
expect() {
  [ "$(cat "$work/$1.rc")" = "$2" ] && [ "$(wc -l <"$work/$1.err")" = 1 ] && grep -qF -- "$3" "$work/$1.err" ||
    { echo "$1: exit $(cat "$work/$1.rc"), standard error:" >&2; cat "$work/$1.err" >&2; exit 1; }
}

in_terminal unknown-term nosuchterm
expect unknown-term 2 "the terminal type TERM=nosuchterm is not known here"
in_terminal bad-help-dir screen --help-dir "$work/none"
expect bad-help-dir 2 "--help-dir $work/none is not a directory"
in_terminal second-disk screen D:
expect second-disk 2 "D: selects the second hard disk, but no --disk1 IMAGE is given"
for run in unknown-term bad-help-dir second-disk; do
  [ ! -e "$work/$run/korvalin" ] || { echo "$run created the default image" >&2; exit 1; }
done
in_terminal heap screen --disk0 "$work/c.img" --dos-memory 150
expect heap 203 "cannot supply the track buffers"
cmp "$work/c.img" "$work/c.copy"
# Nothing is left behind: the runs that tried the audio output made no sound
# server's client folders, and the server's socket goes with it.
[ -z "$(ls -A "$work/tmp")" ] && [ ! -e "$work/home/.config/pulse" ] ||
  { echo "left behind: $(ls -A "$work/tmp" "$work/home/.config")" >&2; exit 1; }
tmux_cleanup
[ ! -e "$tmux_socket_dir/$sock" ] || { echo "the tmux socket $sock is left behind" >&2; exit 1; }
echo "terminal: every error before the disks and on standard error"
