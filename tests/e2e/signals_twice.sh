#!/usr/bin/env bash
# A stop that comes twice is one stop. Closing the terminal of an interactive
# shell sends korvalin the kernel's hang-up and the shell's own one after it:
# korvalin in `bash -i` in tmux, F1, `tmux kill-server`, twenty times at
# once, is each time the safe stop of SIGHUP (exit 129, every held track
# written back, the export equal), never "ended at once". Two signals less
# than a second apart are one safe stop too, and so is a second hang-up
# however late; any other signal more than a second after the first ends the
# program at once, as the README says. For those rows the machine is held up
# in a trace written to a FIFO nobody reads until both signals are in.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}" "${SRC:?}"
work="$(mktemp -d)"
source "$SRC/tests/e2e/tmux_helpers.bash"
trap 'tmux_cleanup; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$KORVALIN_DISK" create "$work/fresh.img" --geometry 100/2/17 >/dev/null
"$KORVALIN_DISK" export "$work/fresh.img" "$work/before.raw"

# kept DIR: the image in DIR holds exactly the data it had
kept() {
  "$KORVALIN_DISK" export "$1/c.img" "$1/after.raw" 2>/dev/null && cmp -s "$work/before.raw" "$1/after.raw"
}

# close N: korvalin under an interactive bash in a tmux server of its own,
# in the analysis of F1, when the server is killed (its verdict in DIR/verdict)
close() {
  local d="$work/close-$1" sock=$2
  mkdir "$d"
  cp "$work/fresh.img" "$d/c.img"
  tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 "env -i PATH=/usr/bin:/bin TERM=screen LANG=C.UTF-8 HOME=$d bash --norc --noprofile -i"
  # The shell ignores the hang-up only to be there to write the exit code
  # down; korvalin takes its own signals and gets both hang-ups.
  tmux -L "$sock" send-keys "sh -c 'trap \"\" HUP; $KORVALIN --disk0 $d/c.img --help-dir $SRC/data --speed 5 --quiet 2>$d/err; echo \$? >$d/rc'" Enter
  tmux_wait_for 30 "Optimize Interleave" || true
  tmux -L "$sock" send-keys F1
  tmux_wait_for 30 "INTERLEAVE-TESTSERIE'S" || true
  tmux -L "$sock" kill-server
  for _ in $(seq 300); do [ -s "$d/rc" ] && break; sleep 0.1; done
  {
    [ "$(cat "$d/rc" 2>/dev/null)" = 129 ] || echo "exit code $(cat "$d/rc" 2>/dev/null)"
    grep -q "^korvalin: SIGHUP: the interleave analysis stopped.*; no data was lost$" "$d/err" ||
      echo "not the analysis's safe stop"
    ! grep -q "ended at once" "$d/err" || echo "ended at once"
    kept "$d" || echo "the disk's data changed"
  } >"$d/verdict"
}

# twice FIRST SECOND DELAY_MS: F1 at full speed, its trace into a FIFO that is
# read only after the second signal, so the machine stands still between them
twice() {
  local d="$work/twice-$1-$2-$3" pid fd reader rc=0
  mkdir "$d"
  cp "$work/fresh.img" "$d/c.img"
  printf 'key F1\nexpect Interleave just adjusted.\nkey Esc\n' >"$d/script"
  mkfifo "$d/trace"
  exec {fd}<>"$d/trace"
  "$KORVALIN" --script "$d/script" --disk0 "$d/c.img" --trace "$d/trace" --help-dir "$SRC/data" 2>"$d/err" &
  pid=$!
  sleep 1  # by now the trace fills the FIFO and the machine waits for it
  kill "-$1" "$pid"
  sleep "$(awk -v ms="$3" 'BEGIN { print ms / 1000 }')"
  kill "-$2" "$pid"
  cat "$d/trace" >/dev/null {fd}>&- &
  reader=$!
  exec {fd}>&-
  wait "$pid" || rc=$?
  wait "$reader" || true
  echo "$rc" >"$d/rc"
}

pids=() names=()
for n in $(seq 20); do
  tmux_socket twice
  close "$n" "$sock" &
  pids+=($!)
  names+=("close-$n")
done
# first signal, second signal, milliseconds between them, what comes of it
while read -r first second ms outcome; do
  twice "$first" "$second" "$ms" &
  pids+=($!)
  names+=("twice-$first-$second-$ms-$outcome")
done <<'ROWS'
TERM TERM 0 safe
HUP TERM 0 safe
INT QUIT 300 safe
HUP TERM 600 safe
TERM INT 850 safe
HUP HUP 2000 safe
TERM INT 2000 at-once
HUP QUIT 2000 at-once
ROWS
wait "${pids[@]}"

failed=0
for name in "${names[@]}"; do
  case $name in
    close-*)
      d="$work/$name"
      if [ -s "$d/verdict" ]; then
        echo "FAIL closing the terminal ($name): $(paste -sd ';' "$d/verdict") ($(cat "$d/err"))" >&2
        failed=1
      fi
      ;;
    twice-*)
      IFS=- read -r _ first second ms outcome <<<"$name"
      d="$work/twice-$first-$second-$ms"
      rc=$(cat "$d/rc")
      code=$((128 + $(kill -l "$first")))
      if [ "$outcome" = safe ]; then
        if [ "$rc" = "$code" ] && [ "$(wc -l <"$d/err")" = 1 ] &&
          grep -q "^korvalin: SIG$first: the .*; no data was lost$" "$d/err" && kept "$d"; then
          echo "ok SIG$first, SIG$second $ms ms later: one safe stop: $(cut -d: -f3- "$d/err")"
        else
          echo "FAIL SIG$first, SIG$second $ms ms later: exit $rc, not one safe stop: $(cat "$d/err")" >&2
          failed=1
        fi
      else
        if [ "$rc" = "$code" ] && grep -qx "korvalin: SIG$first: ended at once; the tracks in work at that moment may have lost their data" "$d/err"; then
          echo "ok SIG$first, SIG$second $ms ms later: ended at once"
        else
          echo "FAIL SIG$first, SIG$second $ms ms later: exit $rc, not ended at once: $(cat "$d/err")" >&2
          failed=1
        fi
      fi
      ;;
  esac
done
[ "$failed" = 0 ] || exit 1
echo "ok 20 closed terminals of an interactive shell: 20 safe stops of SIGHUP, every sector kept"
