#!/usr/bin/env bash
# The speaker through the audio output, recorded by SDL's disk driver: every
# tone of the trace is heard once, at its frequency and for its length (the
# completion tone: 440 Hz for 50 ms); without a device the run goes on.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$KORVALIN_DISK" create "$work/c.img" >/dev/null
printf 'key F3\nkey F2\nkey Esc\nkey Esc\n' >"$work/script"
run() {  # run AUDIO-FILE [ARGS...]
  local raw=$1
  shift
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" "$KORVALIN" --script "$work/script" --disk0 "$work/c.img" \
    --help-dir "$SRC/data" --trace "$work/trace" "$@"
}

run "$work/audio.raw" --sound
# The sounding stretches of the recording (44100 Hz, 16-bit mono) as
# "start_ms length_ms hz", the frequency from the zero crossings.
python3 - "$work/audio.raw" >"$work/heard" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
s = struct.unpack("<%dh" % (len(data) // 2), data)
rate, i = 44100, 0
while i < len(s):
    if s[i] == 0:
        i += 1
        continue
    j = i
    while j < len(s) and s[j] != 0:
        j += 1
    crossings = sum(1 for k in range(i + 1, j) if (s[k] > 0) != (s[k - 1] > 0))
    length = (j - i) / rate
    print("%.1f %.2f %.1f" % (i * 1000 / rate, length * 1000, (crossings + 1) / 2 / length))
    i = j
PY
jq -r 'select(.tone_hz) | "\(.tone_hz) \(.duration_ms)"' "$work/trace" >"$work/tones"
[ "$(wc -l <"$work/heard")" = "$(wc -l <"$work/tones")" ] ||
  { cat "$work/heard" "$work/tones" >&2; fail "the recording has not one sounding stretch per tone of the trace"; }
paste -d' ' "$work/tones" "$work/heard" | awk '
  { hz = $1; ms = $2; len = $4; got = $5 }
  len < ms - 1 || len > ms + 1 { print "tone " NR ": " len " ms, the trace says " ms; bad = 1 }
  hz * ms >= 1000 && (got < hz * 0.98 || got > hz * 1.02) { print "tone " NR ": " got " Hz, the trace says " hz; bad = 1 }
  END { exit bad }' || fail "tones not as the program sounded them"
awk '$3 >= 431.2 && $3 <= 448.8 && $2 >= 45 && $2 <= 55 { found = 1 } END { exit !found }' "$work/heard" ||
  fail "no completion tone of 440 Hz for 50 ms"

# Volume 0 plays silence.
run "$work/silent.raw" --sound --volume 0
[ -z "$(tr -d '\0' <"$work/silent.raw" | head -c 1)" ] || fail "--volume 0 is not silent"

# No audio device: one line for --sound, and the run goes on as before.
set +e
SDL_AUDIODRIVER=no-such-driver "$KORVALIN" --script "$work/script" --disk0 "$work/c.img" --help-dir "$SRC/data" \
  --sound 2>"$work/err"
rc=$?
set -e
[ "$rc" = 0 ] || fail "no device: exit $rc"
[ "$(wc -l <"$work/err")" = 1 ] && grep -qF "no audio output" "$work/err" || { cat "$work/err" >&2; fail "no device: not one line"; }

# Option values are checked before anything starts.
for bad in "--volume 101" "--volume -1" "--sound --quiet" "--scale 2" "--aspect" "--window"; do
  set +e
  # shellcheck disable=SC2086
  "$KORVALIN" --script "$work/script" --disk0 "$work/new.img" $bad 2>"$work/err"
  rc=$?
  set -e
  [ "$rc" = 2 ] && [ "$(wc -l <"$work/err")" = 1 ] || { cat "$work/err" >&2; fail "$bad: exit $rc"; }
  [ ! -e "$work/new.img" ] || fail "$bad: a disk was created"
done
echo ok
