# Shared by the help_*.sh whole-run tests: one disk image, a script run with a
# chosen help folder, and screen comparisons.
source "$SRC/tests/e2e/adjust_helpers.bash"

image="$work/c.img"
"$KORVALIN_DISK" create "$image" --profile at-mfm >/dev/null

# run_help HELP-DIR SCRIPT-TEXT: a headless run that must end with exit code 0;
# its trace goes to $work/trace.
run_help() {
  printf '%s\n' "$2" >"$work/script"
  local rc=0
  "$KORVALIN" --script "$work/script" --disk0 "$image" --help-dir "$1" --trace "$work/trace" \
    2>"$work/stderr" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$work/stderr" >&2; fail "korvalin ended with exit code $rc"; }
}

# same_screen A B: the dumps A.txt/A.attrs and B.txt/B.attrs are identical
same_screen() {
  cmp -s "$1.txt" "$2.txt" || { diff "$1.txt" "$2.txt" >&2; fail "screen text differs: $1 $2"; }
  cmp -s "$1.attrs" "$2.attrs" || fail "screen attributes differ: $1 $2"
}

# dumps NAME: the script lines that dump the screen as NAME.txt and NAME.attrs
dumps() { printf 'dump %s.txt\ndump-attrs %s.attrs' "$work/$1" "$work/$1"; }
