#!/usr/bin/env bash
# The command line's errors: one clear line, a non-zero exit, no disk touched.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
expect_fail() {  # expect_fail CODE TEXT -- command...
  local code="$1" text="$2"; shift 3
  set +e
  "$@" >"$work/out" 2>"$work/err" </dev/null
  local rc=$?
  set -e
  if [ "$rc" != "$code" ] || ! grep -qF -- "$text" "$work/err"; then
    echo "expected exit $code and '$text' from: $*" >&2
    echo "got $rc:" >&2; cat "$work/err" >&2
    exit 1
  fi
  [ "$code" != 2 ] || [ "$(wc -l <"$work/err")" -le 1 ] || { echo "more than one line from: $*" >&2; cat "$work/err" >&2; exit 1; }
}
# No terminal and no script: names --script and --demo, creates no disk.
expect_fail 2 "--script" -- env XDG_DATA_HOME="$work/xdg" "$KORVALIN"
[ ! -e "$work/xdg/korvalin/c.img" ]
expect_fail 2 "--speed" -- "$KORVALIN" --speed fast --script /dev/null --disk0 "$work/x.img"
expect_fail 2 "unknown key name 'F13'" -- bash -c "printf 'key F13\n' | '$KORVALIN' --script - --disk0 '$work/x.img'"
[ ! -e "$work/x.img" ]
expect_fail 2 "does not exist" -- "$KORVALIN" --script /dev/null --disk0 "$work/y.img" --disk1 "$work/none.img"
printf 'not an image at all' >"$work/foreign.img"
cp "$work/foreign.img" "$work/foreign.copy"
expect_fail 2 "" -- "$KORVALIN" --script /dev/null --disk0 "$work/foreign.img"
cmp "$work/foreign.img" "$work/foreign.copy"
expect_fail 2 "unknown profile" -- "$KORVALIN" --script /dev/null --disk0 "$work/z.img" --profile nosuch
# The script's outcomes.
"$KORVALIN_DISK" create "$work/c.img" >/dev/null
expect_fail 4 "" -- bash -c "printf 'expect Optimize\n' | '$KORVALIN' --script - --disk0 '$work/c.img'"
grep -qF "script exhausted" "$work/err"
set +e
printf 'expect Optimize\nexpect no such text\nkey Esc\n' | "$KORVALIN" --script - --disk0 "$work/c.img" 2>"$work/err"
rc=$?
set -e
[ "$rc" = 3 ] && grep -qF "script line 2" "$work/err"
printf 'key Esc\nexpect ZEB finish.\n' | "$KORVALIN" --script - --disk0 "$work/c.img" --screen-dump "$work/dump.txt"
[ "$(wc -l <"$work/dump.txt")" = 25 ] && grep -qF "ZEB finish." "$work/dump.txt"
"$KORVALIN" --help | grep -qF -- "--power-fail-after"
# The toolkit's identification request.
out="$(printf '' | "$KORVALIN" --script - --disk0 "$work/c.img" --screen-dump "$work/id.txt" '*fs*')"
grep -q "VESKA.*2\.10" "$work/id.txt"
echo "command-line errors and script outcomes as documented"
