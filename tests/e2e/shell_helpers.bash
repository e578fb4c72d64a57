# Shared by the shell_*.sh whole-run tests: a script run that may end with any
# exit code, and the disk requests of its trace.
source "$SRC/tests/e2e/adjust_helpers.bash"

# run_any IMAGE SCRIPT-TEXT [EXTRA ARGS...]: runs, prints the exit code; the
# last screen goes to $work/screen, the trace to $work/trace.
run_any() {
  local image=$1 text=$2
  shift 2
  printf '%s\n' "$text" >"$work/script"
  local rc=0
  "$KORVALIN" --script "$work/script" --disk0 "$image" --help-dir "$SRC/data" \
    --screen-dump "$work/screen" --trace "$work/trace" "$@" >"$work/stdout" 2>"$work/stderr" || rc=$?
  echo "$rc"
}

# disk_requests [FILTER]: the number of interrupt 13h requests in the trace
# that match the jq FILTER (default: all).
disk_requests() {
  jq -s "[.[] | select(.int == \"13h\") | select(${1:-true})] | length" "$work/trace"
}

expect_code() {
  [ "$1" -eq "$2" ] || { cat "$work/stderr" >&2; fail "$3: exit code $1, expected $2"; }
}
