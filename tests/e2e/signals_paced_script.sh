#!/usr/bin/env bash
# A signal reaches a paced run at once: a script at --speed 1 that pauses ten
# minutes of emulated, and so of wall, time stops at its safe point when
# SIGTERM comes, without waiting out the pause (which would end it abruptly
# after the 10 s grace time instead), and writes its report.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "signals_paced_script: $*" >&2; exit 1; }
"$KORVALIN_DISK" create "$work/c.img" >/dev/null
printf 'expect Optimize Interleave\nsleep 600000\nkey Esc\n' >"$work/script"
"$KORVALIN" --script "$work/script" --speed 1 --disk0 "$work/c.img" --help-dir "$SRC/data" \
  --report "$work/report.json" >"$work/out" 2>"$work/err" &
pid=$!
sleep 1
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
[ "$rc" = 143 ] || { cat "$work/err" >&2; fail "exit $rc, not 143"; }
[ "$(cat "$work/err")" = "korvalin: SIGTERM: no disk operation was under way; no data was lost" ] ||
  { cat "$work/err" >&2; fail "not the safe stop's one line"; }
jq -e '.exit_code == 143 and .stopped == null and .emulated_seconds < 60' "$work/report.json" >/dev/null ||
  fail "report: $(cat "$work/report.json")"
echo "signals_paced_script: the pause ended at the signal, a safe stop"
