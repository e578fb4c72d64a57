# Images made before the catalogue existed keep opening and timing exactly as
# they did: for each of the ten profiles, the header page an image got from
# the build before the change and the digest of the trace of an F2 (and, on
# three profiles, of a whole F1 with its adjustment) made then. A new image of
# the profile must have the very same header, and the same runs on it the
# very same trace: every request, its emulated time and its duration.
# (tests/fixtures/profiles_before/ was made with that earlier build.)
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}" "${SRC:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
fixtures="$SRC/tests/fixtures/profiles_before"

printf 'key F2\nexpect Analysis ready. Now press a key ...\nkey Space\nkey Esc\n' >"$work/F2"
printf 'key F1\nexpect Interleave just adjusted.\nkey Esc\n' >"$work/F1"
# odd-18's format fits no class: the program ends with its message.
printf 'key F2\n' >"$work/F2-odd"

# run PROFILE SCRIPT: the digest of the trace of SCRIPT on a fresh image
run() {
  local image="$work/$1.$2.img" trace="$work/$1.$2.trace"
  "$KORVALIN_DISK" create "$image" --profile "$1" >/dev/null
  cmp -s <(head -c 4096 "$image") "$fixtures/$1.header" || fail "$1: a new image's header differs from the one made before"
  "$KORVALIN" --script "$work/$3" --disk0 "$image" --trace "$trace" >/dev/null 2>&1 || fail "$1: the $2 run failed"
  sha256sum <"$trace" | cut -d' ' -f1
  rm -f "$image" "$image".* "$trace"
}

while read -r profile _ f2 f1; do
  script=F2
  [ "$profile" = odd-18 ] && script=F2-odd
  (
    [ "$(run "$profile" F2 "$script")" = "$f2" ] || fail "$profile: the F2 trace differs from the one made before"
    if [ "$f1" != - ]; then
      [ "$(run "$profile" F1 F1)" = "$f1" ] || fail "$profile: the F1 trace differs from the one made before"
    fi
  ) || echo "$profile" >>"$work/failed" &
done <"$fixtures/digests"
wait
[ ! -e "$work/failed" ] || fail "timing changed on $(cat "$work/failed" | tr '\n' ' ')"
echo "ok ten profiles: same headers, same traces"
