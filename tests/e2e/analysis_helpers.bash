# Shared by the analysis_*.sh whole-run tests: the trace's timeline and the
# layout of logical tracks. Images (new_image, same_export), profiles
# (profile_field), the headless run (run_script), the work folder and fail
# come from the adjustment's helpers.
source "$SRC/tests/e2e/adjust_helpers.bash"

# requests TRACE HEADS: the disk requests as lines "ms ah al track"
requests() {
  jq -r --argjson H "$2" 'select(.int == "13h") | "\(.t_us / 1000 | floor) \(.ah) \(.al) \(.cylinder * $H + .head)"' "$1"
}

# first_ms TRACE HEADS AH TRACK [AL]: emulated ms of the first request AH on logical TRACK
first_ms() {
  requests "$1" "$2" | awk -v ah="$3" -v t="$4" -v al="${5:-}" \
    '!found && $2 == ah && $4 == t && (al == "" || $3 == al) { print $1; found = 1 }'
}

# count TRACE HEADS AH TRACK [AL]: how many requests AH went to logical TRACK
count() {
  requests "$1" "$2" | awk -v ah="$3" -v t="$4" -v al="${5:-}" \
    '$2 == ah && $4 == t && (al == "" || $3 == al) { n++ } END { print n + 0 }'
}

# physical_track PROFILE LOGICAL: the physical track that holds the logical
# track's first sector (the one a format of the logical track lays out)
physical_track() {
  local s p
  s=$(profile_field "$1" sectors)
  p=$(profile_field "$1" physical_sectors)
  echo $(($2 * s / p))
}

# interleave_of IMAGE PHYSICAL: the interleave the layout gives that track
interleave_of() {
  "$KORVALIN_DISK" layout "$1" --track "$2" --json | jq -r '.tracks[0].interleave'
}

# timings TRACE HEADS TRACK: "start_ms end_ms" of every timed measurement on
# the logical track (an untimed read followed by fifteen writes of it)
timings() {
  requests "$1" "$2" | awk -v t="$3" '
    $2 == 2 && $4 == t { start = $1; writes = 0; next }
    start != "" && $2 == 3 && $4 == t { if (++writes == 15) { print start, $1; start = "" }; next }
    { start = "" }'
}

# begin_ms TRACE: when the first key's work began (the first request after
# the geometry at start-up)
begin_ms() {
  jq -s -r '[.[] | select(.int == "13h" and .ah != 8)][0].t_us / 1000 | floor' "$1"
}
