#!/usr/bin/env bash
# The speaker through the audio output, recorded by SDL's disk driver: every
# tone of the trace is heard once, at the timer's frequency and for its
# emulated length within 1 ms, at --speed max, 1 and 20 (the completion tone:
# 440 Hz for 50 ms, the error tone 40 Hz for 800 ms); without a device the
# run goes on.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$KORVALIN_DISK" create "$work/c.img" >/dev/null
printf 'key F3\nkey F2\nkey Esc\nkey Esc\n' >"$work/script"
# Clicks 0.09 ms apart, the 800 ms error tone of a help search that finds
# nothing, the repeated F3's 500 ms flash at 1000 Hz right after a click.
printf 'type qqq\nkey Enter\nkey Esc\nkey F3\nkey F3\nkey Esc\nkey Esc\n' >"$work/cues"
run() {  # run AUDIO-FILE SCRIPT [ARGS...]
  local raw=$1 script=$2
  shift 2
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" "$KORVALIN" --script "$script" --disk0 "$work/c.img" \
    --help-dir "$SRC/data" --trace "$work/trace" "$@"
}

# heard RECORDING NAME: every tone of the trace is heard once for its
# emulated length within 1 ms, at 1193182/divisor Hz. A recording (44100 Hz,
# 16-bit mono) holds tones that follow each other within a few samples as one
# stretch: tones closer than 1 ms in the trace are matched to a stretch
# together while the stretch is longer than the ones taken so far.
heard() {
  jq -r 'select(.tone_hz) | "\(.t_us) \(.tone_hz) \(.duration_ms)"' "$work/trace" >"$work/tones"
  python3 - "$1" "$work/tones" "$2" <<'PY' || fail "$2: tones not as the program sounded them"
import struct, sys
data = open(sys.argv[1], "rb").read()
s = struct.unpack("<%dh" % (len(data) // 2), data)
tones = [tuple(int(x) for x in line.split()) for line in open(sys.argv[2])]
rate, name = 44100, sys.argv[3]
stretches, i = [], 0
while i < len(s):  # a stretch ends at three silent samples (a wave may round to 0 at a crossing)
    if s[i] == 0:
        i += 1
        continue
    last = j = i
    while j < len(s) and j - last <= 3:
        if s[j] != 0:
            last = j
        j += 1
    stretches.append((i, last + 1))
    i = last + 1

def hz_of(a, b):  # from the upward zero crossings, the line through their times
    t = [k - 1 + -s[k - 1] / (s[k] - s[k - 1]) for k in range(a + 1, b) if s[k - 1] < 0 <= s[k]]
    n = len(t)
    if n < 3:
        return None
    mk, mt = (n - 1) / 2, sum(t) / n
    return rate * sum((k - mk) ** 2 for k in range(n)) / sum((k - mk) * (x - mt) for k, x in enumerate(t))

bad, k = 0, 0
for a, b in stretches:
    if k == len(tones):
        print("%s: a stretch at %.1f ms without a tone" % (name, a * 1000 / rate)); bad = 1; break
    length = (b - a) * 1000 / rate
    first = k
    span = tones[k][2]
    while (k + 1 < len(tones) and span < length - 1
           and tones[k + 1][0] - (tones[k][0] + tones[k][2] * 1000) < 1000):
        k += 1
        span = (tones[k][0] - tones[first][0]) / 1000 + tones[k][2]
    group = tones[first:k + 1]
    k += 1
    if abs(span - length) > 1:
        print("%s: %.3f ms heard at %.1f ms for tones %s" % (name, length, a * 1000 / rate, group)); bad = 1
    t_us, hz, ms = max(group, key=lambda t: t[2])
    pit = 1193182 / round(1193182 / hz)
    got = hz_of(a, b)
    if hz * ms >= 100000 and (got is None or abs(got - pit) > 0.01):
        print("%s: %s Hz heard for the %d Hz tone, the timer makes %.4f" % (name, got, hz, pit)); bad = 1
if k != len(tones):
    print("%s: %d tones of the trace not heard" % (name, len(tones) - k)); bad = 1
print("%s: %d tones in %d stretches as sounded" % (name, len(tones), len(stretches)))
sys.exit(bad)
PY
}

run "$work/audio.raw" "$work/script" --sound
heard "$work/audio.raw" "--speed max"
grep -q '"tone_hz":440,"duration_ms":50' "$work/trace" || fail "no completion tone of 440 Hz for 50 ms"
# At --speed 1 and at 20 too: the device's buffering lengthens no tone, and
# at 20 a cue keeps its emulated length.
for speed in 1 20; do
  run "$work/cues.raw" "$work/cues" --sound --speed "$speed"
  heard "$work/cues.raw" "--speed $speed"
done
grep -q '"tone_hz":40,"duration_ms":800' "$work/trace" && grep -q '"tone_hz":1000,"duration_ms":500' "$work/trace" ||
  fail "no error tone and no flash tone"

# Volume 0 plays silence.
run "$work/silent.raw" "$work/script" --sound --volume 0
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
