# A display of its own for the window's whole-run tests and its benchmark:
# Xvfb on a free display number, a work folder, and both gone at the end
# together with the korvalin whose pid is in $kpid. No audio device.
work="$(mktemp -d)"
xvfb="" kpid=""
cleanup() {
  # korvalin first, and let it end (a SIGTERM is a safe stop), then its display
  [ -z "$kpid" ] || { kill "$kpid" 2>/dev/null; wait "$kpid" 2>/dev/null; } || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

exec {fd}>"$work/display"
Xvfb -displayfd "$fd" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec {fd}>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
export SDL_AUDIODRIVER=no-such-driver SDL_VIDEODRIVER=x11
