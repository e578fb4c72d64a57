#!/usr/bin/env bash
# The help's TIME page gives the minutes an adjustment (F4) takes on each
# profile's disk for each factor typed; every figure is what the program's
# own report says of that run: the emulated seconds of F4 with the factor on
# a fresh disk of the profile, at --speed max, rounded to minutes. The rows
# run side by side, JOBS at a time, the longest first; each image goes as
# soon as its run has been measured.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}" "${SRC:?}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The page's table as "PROFILE FACTOR MINUTES" lines.
python3 - "$SRC/data/ZEB.HLP" >"$work/table" <<'PY'
import re, sys
lines = open(sys.argv[1], "rb").read().decode("cp437").split("\r\n")
start = lines.index("#H TIME")
end = lines.index("#!", start)
factors = None
for line in lines[start:end]:
    if line.split()[:3] == ["profile", "disk", "host"]:
        factors = line.split()[3:]
    row = re.fullmatch(r"  ([a-z0-9-]+) +[0-9.]+ MB +\S+ +([0-9 ]+)", line)
    if row and factors:
        minutes = row.group(2).split()
        if len(minutes) != len(factors):
            sys.exit("row %s has %d figures for %d factors" % (row.group(1), len(minutes), len(factors)))
        for factor, figure in zip(factors, minutes):
            print(row.group(1), factor, figure)
PY
# Every profile the program can adjust has its row.
for p in $("$KORVALIN_DISK" profiles --json | jq -r '.profiles[] | select(.format_class != null) | .name'); do
  grep -q "^$p " "$work/table" || fail "the TIME page has no row for $p"
done

# measure PROFILE FACTOR...: "PROFILE FACTOR MINUTES" for each factor
measure() {
  local profile=$1 factor image="$work/$1.img"
  shift
  for factor in "$@"; do
    "$KORVALIN_DISK" create "$image" --profile "$profile" --force >/dev/null
    printf 'key F4\ntype %s\nkey F2\nexpect Interleave just adjusted.\nkey Esc\n' "$factor" >"$work/$profile.script"
    "$KORVALIN" --script "$work/$profile.script" --disk0 "$image" --help-dir "$SRC/data" \
      --report "$work/$profile.json" 2>"$work/$profile.err" || { echo "$profile $factor:" >&2; cat "$work/$profile.script" "$work/$profile.err" >&2; return 1; }
    rm -f "$image"
    jq -e '.adjustments | length == 1 and .[0].completed' "$work/$profile.json" >/dev/null || return 1
    echo "$profile $factor $(jq '.emulated_seconds / 60 | round' "$work/$profile.json")"
  done
}
export -f measure
export work

# A row a job, the largest disks first.
for p in $("$KORVALIN_DISK" profiles --json | jq -r '.profiles | sort_by(-.cylinders * .heads * .sectors) | .[].name'); do
  # (no blank at the line's end: xargs would join the next line to it)
  factors=$(awk -v p="$p" '$1 == p { printf " %s", $2 }' "$work/table")
  [ -z "$factors" ] || echo "$p$factors"
done | xargs -P "${JOBS:-3}" -L 1 bash -c 'measure "$@"' _ >"$work/measured" || fail "a run did not adjust the disk"

sort "$work/table" >"$work/table.sorted"
sort "$work/measured" >"$work/measured.sorted"
if ! diff "$work/table.sorted" "$work/measured.sorted" >"$work/diff"; then
  echo "the TIME page (<) and the runs (>), profile factor minutes:" >&2
  cat "$work/diff" >&2
  fail "the TIME page's minutes are not the program's"
fi
echo "ok the TIME page: $(wc -l <"$work/table") adjustments as long as it says"
