# A display of its own for the window's whole-run tests and its benchmark:
# Xvfb on a free display number, a work folder, and both gone at the end
# together with the korvalin whose pid is in $kpid. No audio device.
work="$(mktemp -d)"
xvfb="" kpid="" other_xvfbs=()
cleanup() {
  # korvalin first, and let it end (a SIGTERM is a safe stop), then its display
  [ -z "$kpid" ] || { kill "$kpid" 2>/dev/null; wait "$kpid" 2>/dev/null; } || true
  for pid in $xvfb "${other_xvfbs[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# start_xvfb WxH NAME: an Xvfb with a screen of that size; its pid in $started
# and its display (":N") in $work/NAME.display
start_xvfb() {
  local fd
  exec {fd}>"$work/$2.display"
  Xvfb -displayfd "$fd" -screen 0 "$1x24" -nolisten tcp >/dev/null 2>&1 &
  started=$!
  exec {fd}>&-
  for _ in $(seq 200); do [ -s "$work/$2.display" ] && break; sleep 0.05; done
  [ -s "$work/$2.display" ] || fail "Xvfb did not start"
}

start_xvfb 1600x1200 main
xvfb=$started
export DISPLAY=":$(cat "$work/main.display")"
export SDL_AUDIODRIVER=no-such-driver SDL_VIDEODRIVER=x11
