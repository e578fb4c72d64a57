#!/usr/bin/env bash
# The window on a real X display (Xvfb): keys typed into it (xdotool) go F3,
# F2 and Esc; at each step the window shows exactly the picture that the
# script's `screenshot` draws of the same screen, and --screenshot equals the
# script's last one. Closing the window, destroying it from another client or
# ending the X server stops the program at a safe point with every sector
# kept. No audio device: the window runs silently.
set -euo pipefail
source "$SRC/tests/e2e/xvfb_helpers.bash"

# Without any display: one line, exit 2, no disk created.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$KORVALIN" --window --disk0 "$work/none.img" 2>"$work/err"
rc=$?
set -e
[ "$rc" = 2 ] && [ "$(wc -l <"$work/err")" = 1 ] && grep -qF "no display for the window" "$work/err" ||
  { cat "$work/err" >&2; fail "no display: exit $rc"; }
[ ! -e "$work/none.img" ] || fail "no display: a disk was created"

# A display too small for the --scale asked: one line naming the largest that
# fits, exit 2, no disk created; without --scale the window opens at that
# scale, centred on the display.
start_xvfb 1024x768 small
other_xvfbs+=("$started")
set +e
DISPLAY=":$(cat "$work/small.display")" timeout 60 "$KORVALIN" --window --scale 2 --disk0 "$work/none.img" 2>"$work/err"
rc=$?
set -e
[ "$rc" = 2 ] && [ "$(wc -l <"$work/err")" = 1 ] &&
  grep -qF "korvalin: --scale 2 makes a window of 1440 x 800 pixels, larger than the display's 1024 x 768; the largest that fits is --scale 1" "$work/err" ||
  { cat "$work/err" >&2; fail "--scale 2 on 1024 x 768: exit $rc"; }
[ ! -e "$work/none.img" ] || fail "--scale too large: a disk was created"

"$KORVALIN_DISK" create "$work/c.img" >/dev/null
"$KORVALIN_DISK" export "$work/c.img" "$work/before.raw"
cp "$work/c.img" "$work/script.img"
cp "$work/c.img" "$work/window.img"
cp "$work/c.img" "$work/closed.img"

# The pictures the window must show, from a headless run of the same keys.
cat >"$work/script" <<SCRIPT
screenshot $work/start.png
key F3
screenshot $work/f3.png
key F2
screenshot $work/f2.png
key Esc
screenshot $work/main.png
key Esc
screenshot $work/end.png
SCRIPT
"$KORVALIN" --script "$work/script" --disk0 "$work/script.img" --help-dir "$SRC/data"

# start_window IMAGE LOG [ARGS...]: runs korvalin --window in the
# background (pid in $kpid, output in LOG.err) and finds its window ($wid)
# when the X server says it exists (a minute at most on a busy machine).
start_window() {
  local image=$1 log=$2
  shift 2
  "$KORVALIN" --window --scale 1 --disk0 "$image" --help-dir "$SRC/data" "$@" >"$log.out" 2>"$log.err" &
  kpid=$!
  wid=$(timeout 60 xdotool search --sync --name '^KORVALIN' 2>/dev/null | head -1) || true
  [ -n "$wid" ] || { cat "$log.err" >&2; fail "no window appeared within 60 s"; }
}

# within SECONDS COMMAND...: until the command succeeds, at most SECONDS
within() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.1
  done
}

# shows PNG: waits until the window shows the picture (a blinking field
# shows it in one of its phases), at most 60 s.
showing() {
  import -window "$wid" "$work/capture.png" 2>/dev/null && compare -metric AE "$work/capture.png" "$1" null: 2>/dev/null
}
shows() {
  within 60 showing "$1" && return 0
  compare -metric AE "$work/capture.png" "$1" null: 2>&1 | sed 's/^/differing pixels: /' >&2 || true
  fail "the window never showed $(basename "$1")"
}

# under_way: the window shows the format analysis's box (rows 17 to 21,
# columns 19 to 62), which the main screen of start.png does not have.
crop() { convert "$1" -crop 396x80+162+256 +repage "$2"; }
crop "$work/start.png" "$work/start-box.png"
box_shown() {
  import -window "$wid" "$work/capture.png" 2>/dev/null && crop "$work/capture.png" "$work/capture-box.png" &&
    ! compare -metric AE "$work/capture-box.png" "$work/start-box.png" null: 2>/dev/null
}
under_way() { within 60 box_shown || fail "the format analysis never showed on the window"; }

# close_window: what the window manager sends for the close button
# (WM_DELETE_WINDOW); Xvfb has no window manager of its own.
close_window() {
python3 - "$wid" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
e = ClientMessage(type=33, window=int(sys.argv[1]), format=32)
e.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, int(sys.argv[1]), 0, 0, ctypes.byref(e))
x.XFlush(d)
PY
}

ended() { ! kill -0 "$kpid" 2>/dev/null; }
wait_exit() {  # wait_exit: the exit code into $rc, once the run has ended (60 s at most)
  within 60 ended || fail "the program did not end"
  rc=0
  wait "$kpid" || rc=$?
  kpid=""
}

# near PNG: waits until the window shows nearly the picture: the analysis
# measures a little differently when its keys come at other times.
nearly_showing() {
  import -window "$wid" "$work/capture.png" 2>/dev/null || return 1
  local differ
  differ=$(compare -metric AE "$work/capture.png" "$1" null: 2>&1 || true)
  [ "${differ%%[!0-9]*}" -lt 5000 ] 2>/dev/null
}
near() { within 60 nearly_showing "$1" || fail "the window never showed anything like $(basename "$1")"; }

start_window "$work/window.img" "$work/win" --speed max --screenshot "$work/window-stop.png"
shows "$work/start.png"
xdotool key --window "$wid" F3
shows "$work/f3.png"
xdotool key --window "$wid" F2
near "$work/f2.png"
xdotool key --window "$wid" Escape
near "$work/main.png"
# What the window shows, in all its blink phases, then the close button: the
# program stops at its prompt and --screenshot draws the screen it stopped on.
for n in $(seq 30); do import -window "$wid" "$work/shown-$n.png"; done
close_window
wait_exit
[ "$rc" = 129 ] || { cat "$work/win.err" >&2; fail "closing the window at the prompt: exit $rc, not 129"; }
matched=""
for n in $(seq 30); do
  compare -metric AE "$work/shown-$n.png" "$work/window-stop.png" null: 2>/dev/null && { matched=$n; break; }
done
[ -n "$matched" ] || fail "no picture of the window equals its --screenshot"
"$KORVALIN_DISK" export "$work/window.img" "$work/after.raw"
cmp -s "$work/before.raw" "$work/after.raw" || fail "the window run changed the disk's data"

# On the small display the window takes the largest scale that fits, centred.
DISPLAY=":$(cat "$work/small.display")" start_window "$work/window.img" "$work/small" --speed max
eval "$(DISPLAY=":$(cat "$work/small.display")" xdotool getwindowgeometry --shell "$wid")"
[ "$X,$Y,$WIDTH,$HEIGHT" = "152,184,720,400" ] || fail "the window on 1024 x 768 stands at $X,$Y, $WIDTH x $HEIGHT"
DISPLAY=":$(cat "$work/small.display")" close_window
wait_exit
[ "$rc" = 129 ] || { cat "$work/small.err" >&2; fail "closing the window on the small display: exit $rc"; }

# Esc at the prompt ends the program; without audio device the window is silent.
start_window "$work/window.img" "$work/end" --speed max --screenshot "$work/window-end.png"
shows "$work/start.png"
# The key ends the program, so the window may be gone before xdotool lets go of it.
xdotool key --window "$wid" Escape 2>/dev/null || true
wait_exit
[ "$rc" = 0 ] || { cat "$work/end.err" >&2; fail "Esc in the window: exit $rc"; }
[ ! -s "$work/end.err" ] || { cat "$work/end.err" >&2; fail "the window run without audio was not silent"; }
cmp -s "$work/window-end.png" "$work/end.png" || fail "--screenshot of the window's end differs from the script's"

# The close button (the window manager's WM_DELETE_WINDOW) in the middle of
# the format analysis: the safe stop of SIGHUP, exit 129, every sector kept.
# At a tenth of a PC's speed the analysis stands on the window for 18 s.
start_window "$work/closed.img" "$work/closed" --speed 0.1
shows "$work/start.png"
xdotool key --window "$wid" F3
under_way
close_window
wait_exit
[ "$rc" = 129 ] || { cat "$work/closed.err" >&2; fail "closing the window during F3: exit $rc, not 129 (SIGHUP's safe stop)"; }
grep -qF "the format test ended and its five tracks were written back" "$work/closed.err" ||
  { cat "$work/closed.err" >&2; fail "closing the window during F3 did not stop the format test"; }
"$KORVALIN_DISK" export "$work/closed.img" "$work/closed.raw"
cmp -s "$work/before.raw" "$work/closed.raw" || fail "closing the window lost data"

# The display going away is a hang-up too, not a crash in the middle of F3:
# another client destroys the window, or the X server ends.
for how in destroy server; do
  cp "$work/c.img" "$work/$how.img"
  start_window "$work/$how.img" "$work/$how" --speed 0.1
  shows "$work/start.png"
  xdotool key --window "$wid" F3
  under_way
  if [ $how = destroy ]; then xdotool windowclose "$wid"; else kill "$xvfb"; xvfb=""; fi
  wait_exit
  [ "$rc" = 129 ] || { cat "$work/$how.err" >&2; fail "display gone ($how) during F3: exit $rc, not 129"; }
  grep -qF "the window's display went away" "$work/$how.err" || { cat "$work/$how.err" >&2; fail "$how: not said"; }
  grep -qF "the format test ended" "$work/$how.err" || { cat "$work/$how.err" >&2; fail "$how: F3 was not under way"; }
  "$KORVALIN_DISK" export "$work/$how.img" "$work/$how.raw"
  cmp -s "$work/before.raw" "$work/$how.raw" || fail "display gone ($how) during F3: data lost"
done
echo ok
