# Shared by the adjust_*.sh whole-run tests: images, script runs, and the
# checks of layout, export and trace after an adjustment.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The profiles once: the tool works out every optimum when asked.
profiles_json=$("$KORVALIN_DISK" profiles --json)

# profile_field PROFILE FIELD: one field of `korvalin-disk profiles --json`
profile_field() {
  jq -r --arg p "$1" ".profiles[] | select(.name == \$p) | .$2" <<<"$profiles_json"
}

# new_image PROFILE IMAGE [CREATE-OPTIONS...]: a fresh image and its export
# next to it (IMAGE.before)
new_image() {
  local profile=$1 image=$2
  shift 2
  "$KORVALIN_DISK" create "$image" --profile "$profile" "$@" >/dev/null
  "$KORVALIN_DISK" export "$image" "$image.before"
}

# run_script IMAGE SCRIPT-TEXT [TRACE]: a headless run that must end with exit code 0
run_script() {
  local image=$1 text=$2 trace=${3:-}
  printf '%s\n' "$text" >"$work/script"
  local args=(--script "$work/script" --disk0 "$image")
  [ -n "$trace" ] && args+=(--trace "$trace")
  local rc=0
  "$KORVALIN" "${args[@]}" 2>"$work/stderr" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$work/stderr" >&2; fail "korvalin ended with exit code $rc"; }
}

# same_export IMAGE [WHAT]: every byte of the disk is what it was at new_image
same_export() {
  "$KORVALIN_DISK" export "$1" "$work/after.raw"
  cmp -s "$1.before" "$work/after.raw" ||
    fail "${2:+$2: }the disk's data changed ($(cmp "$1.before" "$work/after.raw" | head -1))"
}

# adjusted_run IMAGE NEW OLD [COUNT-TRACK]: prints "A B", the first and last
# physical track that carry NEW, after checking that they form one run and
# every other track still carries OLD. The format test leaves COUNT-TRACK at
# interleave 7 until a run or an analysis reformats it.
adjusted_run() {
  "$KORVALIN_DISK" layout "$1" --json | jq -r --argjson new "$2" --argjson old "$3" --argjson count "${4:--1}" '
    .tracks as $t
    | [$t[] | select(.interleave == $new) | .track] as $n
    | if ($n | length) == 0 then "none"
      elif $n != [range($n[0]; $n[-1] + 1)] then "gaps"
      elif ([$t[] | select(.interleave != $new and .interleave != $old
                           and (.track != $count or .interleave != 7))] | length) > 0 then "foreign"
      else "\($n[0]) \($n[-1])" end'
}

# physical_holds IMAGE PHYSICAL-TRACK LOGICAL-TRACK: whether the physical track
# carries sectors of the logical one
physical_holds() {
  "$KORVALIN_DISK" layout "$1" --json | jq -e --argjson p "$2" --argjson l "$3" '
    .tracks[] | select(.track == $p) | .logical_first <= $l and $l <= .logical_last' >/dev/null
}

# check_adjusted IMAGE NEW OLD FIRST LAST: the logical tracks FIRST..LAST, and
# only they, were reformatted to NEW
check_adjusted() {
  local image=$1 new=$2 old=$3 first=$4 last=$5 run a b
  run=$(adjusted_run "$image" "$new" "$old")
  read -r a b <<<"$run" || true
  [ -n "${b:-}" ] || fail "layout after the adjustment: $run"
  physical_holds "$image" "$a" "$first" || fail "first reformatted track $a does not hold logical track $first"
  physical_holds "$image" "$b" "$last" || fail "last reformatted track $b does not hold logical track $last"
}

# check_trace TRACE HEADS SECTORS FIRST LAST NEW: from the first read of the
# window below FIRST on, every track of the window range is read, formatted
# and written exactly as often as the sliding window needs, with one
# recalibration read per format and no other request.
check_trace() {
  jq -s -e --argjson H "$2" --argjson S "$3" --argjson first "$4" --argjson last "$5" --argjson new "$6" '
    def trk: .cylinder * $H + .head;
    [.[] | select(.int == "13h")] as $r
    | ([$r | to_entries[] | select(.value.ah == 2 and .value.al == $S and (.value | trk) == $first - 2)][0].key) as $i
    | $r[$i:] as $a
    | ([$a[] | select(.ah == 2 and .al == $S) | trk] | sort) as $reads
    | ([$a[] | select(.ah == 3 and .al == $S) | trk] | sort) as $writes
    | [$a[] | select(.ah == 5) | [trk, .al]] as $formats
    | ([$a[] | select(.ah == 2 and .al == 1 and .drive == 128 and .cylinder == 0 and .head == 1 and .sector == 1)] | length) as $recal
    | [range($first - 2; $last + 3)] as $window
    | ($reads == ($window + [$first + 2] | sort))
      and ($writes == ($window + [$last - 2] | sort))
      and ($formats == [range($first; $last + 1) | [., $new]])
      and ($recal == ($last - $first + 1))
      and (($a | length) == ($reads | length) + ($writes | length) + ($formats | length) + $recal)' \
    "$1" >/dev/null || fail "the trace of the adjustment has other requests than one read, format and write per track"
}

# The script that adjusts the whole disk to a typed interleave.
adjust_script() {
  cat <<SCRIPT
key F4
type $1
key F2
expect Interleave just adjusted.
expect Current is  ($(printf "%2d" "$1"))
expect-attr 29 14 143 25
key Esc
SCRIPT
}
