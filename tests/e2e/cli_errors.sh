#!/usr/bin/env bash
# The command line: every error is one clear line on standard error and exit
# code 2 before any disk is created or changed; images are created only where
# asked and say so; the identification request needs neither terminal nor disk.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/xdg"   # the default image, which no error may create
"$KORVALIN_DISK" create "$work/c.img" >/dev/null
cp "$work/c.img" "$work/c.copy"
: >"$work/empty"
mkdir "$work/folder"
mkfifo "$work/fifo"
truncate -s 17M "$work/huge"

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

# refuse TEXT ARGS...: exit 2 with TEXT, and no disk created or changed.
refuse() {
  local text="$1"; shift
  ls "$work" >"$work/before.ls"
  expect_fail 2 "$text" -- "$KORVALIN" "$@"
  [ ! -e "$work/xdg" ] || { echo "the default image was created by: $*" >&2; exit 1; }
  cmp -s "$work/c.img" "$work/c.copy" || { echo "the image changed by: $*" >&2; exit 1; }
  ls "$work" | grep -vxE 'out|err' | diff - <(grep -vxE 'out|err' "$work/before.ls") >/dev/null ||
    { echo "a file was made by: $*" >&2; ls "$work" >&2; exit 1; }
}

s=(--script "$work/empty")
refuse "--script" # no terminal and no script: names --script and --demo
refuse "--demo"
refuse "unknown option --dsk0; nearest: --disk0, --disk1, --demo" --dsk0 "$work/c.img" "${s[@]}"
refuse "unknown profile 'at-mf'; nearest: at-mfm, at-mfm-40" --profile at-mf "${s[@]}" --disk0 "$work/c.img"
refuse "unknown profile 'nosuch'" "${s[@]}" --disk0 "$work/z.img" --profile nosuch
refuse "certified for MFM's 5 Mbit/s only" "${s[@]}" --disk0 "$work/z.img" --machine ibm-5160 --controller st11r --drive st-225
refuse "only 8-bit slots" "${s[@]}" --disk0 "$work/z.img" --machine ibm-5150 --controller wd1003-wa2
refuse "unknown machine 'xt'" "${s[@]}" --disk0 "$work/z.img" --machine xt
refuse "--profile and --machine/--controller/--drive both choose the disk" "${s[@]}" --disk0 "$work/z.img" --profile at-mfm --machine ibm-5160
refuse "--disk0 needs a value" --disk0 "" "${s[@]}"
refuse "--trace needs a value" --trace "" "${s[@]}" --disk0 "$work/c.img"
for speed in fast 0.001 0 -1 inf nan 1e999; do
  refuse "--speed takes a number from 0.01 up" --speed "$speed" "${s[@]}" --disk0 "$work/c.img"
done
for n in 0 -3 9223372036854775808 99999999999999999999 12x; do
  refuse "--power-fail-after takes a whole number" --power-fail-after "$n" "${s[@]}" --disk0 "$work/c.img"
done
refuse "--script $work/folder is a directory" --script "$work/folder" --disk0 "$work/c.img"
refuse "is a named FIFO" --script "$work/fifo" --disk0 "$work/c.img"
refuse "is a device" --script /dev/zero --disk0 "$work/c.img"
refuse "is a device" --script /dev/tty --disk0 "$work/c.img"
refuse "larger than 16 MB" --script "$work/huge" --disk0 "$work/c.img"
refuse "larger than 16 MB" --script /dev/fd/3 --disk0 "$work/c.img" 3< <(head -c 17M /dev/zero | tr '\0' '#')
refuse "unknown key name 'F13'" --script <(printf 'key F13\n') --disk0 "$work/x.img"
refuse "D: selects the second hard disk, but no --disk1" "${s[@]}" --disk0 "$work/c.img" D:
refuse "--help-dir $work/none is not a directory" "${s[@]}" --help-dir "$work/none"
refuse "--help-dir" --help-dir "$work/none"   # found before the missing terminal
refuse "does not exist, and neither does the folder $work/mydisks/tpyo" "${s[@]}" --disk0 "$work/mydisks/tpyo/c.img"
refuse "the second disk's image $work/none.img does not exist" "${s[@]}" --disk0 "$work/y.img" --disk1 "$work/none.img"
refuse "the same image" "${s[@]}" --disk0 "$work/c.img" --disk1 "$work/c.img"
for out in --trace --screen-dump --report --screenshot; do
  refuse "$out: cannot write $work/none/out: No such file or directory" "${s[@]}" --disk0 "$work/c.img" "$out" "$work/none/out"
  refuse "$out: cannot write $work/folder: Is a directory" "${s[@]}" --disk0 "$work/c.img" "$out" "$work/folder"
  refuse "it is the disk image $work/c.img" "${s[@]}" --disk0 "$work/c.img" "$out" "$work/c.img"
  refuse "it is the disk image $work/new.img" "${s[@]}" --disk0 "$work/new.img" "$out" "$work/new.img"
  ln -sf c.img "$work/link.img"
  refuse "it is the disk image $work/c.img" "${s[@]}" --disk0 "$work/c.img" "$out" "$work/link.img"
  rm "$work/link.img"
done
refuse "--report $work/r.json is the same file as --trace" "${s[@]}" --disk0 "$work/c.img" --trace "$work/r.json" --report "$work/r.json"

# Each mode takes the options it can honour and refuses the others (the
# table in host/run_mode.h), before any disk or scratch copy is made.
d=(--demo --disk0 "$work/c.img")
refuse "--script is not for --demo" "${d[@]}" --script "$work/empty"
refuse "--window is not for --demo" "${d[@]}" --window
refuse "--disk1 is not for --demo" "${d[@]}" --disk1 "$work/c.copy"
refuse "--power-fail-after is not for --demo" "${d[@]}" --power-fail-after 10
refuse "--scale is not for --demo" "${d[@]}" --scale 2
refuse "--window is not for --script" "${s[@]}" --disk0 "$work/c.img" --window
refuse "--aspect is not for --script" "${s[@]}" --disk0 "$work/c.img" --aspect
refuse "--scale is not for the terminal" --disk0 "$work/c.img" --scale 2

printf 'not an image at all' >"$work/foreign.img"
cp "$work/foreign.img" "$work/foreign.copy"
expect_fail 2 "" -- "$KORVALIN" "${s[@]}" --disk0 "$work/foreign.img"
cmp "$work/foreign.img" "$work/foreign.copy"

# Images are created where asked, each with one line: an explicit one in its
# existing folder, the default one with its folders.
expect_fail 4 "korvalin: created at-mfm disk image $work/folder/new.img (615/4/17, 21.4 MB)" -- "$KORVALIN" "${s[@]}" --disk0 "$work/folder/new.img"
[ -f "$work/folder/new.img" ]
expect_fail 4 "korvalin: created ibm-5160 + xebec-1210 + st-412 disk image $work/folder/xt.img (306/4/17, 10.7 MB)" -- "$KORVALIN" "${s[@]}" --disk0 "$work/folder/xt.img" --machine ibm-5160
"$KORVALIN_DISK" info "$work/folder/xt.img" | grep -q 'parts        machine ibm-5160, controller xebec-1210, drive st-412'
expect_fail 4 "korvalin: created at-rll disk image $work/xdg/korvalin/c.img (615/4/26, 32.7 MB)" -- "$KORVALIN" "${s[@]}" --profile at-rll
"$KORVALIN_DISK" info "$work/xdg/korvalin/c.img" | grep -q at-rll
expect_fail 4 "script exhausted" -- "$KORVALIN" "${s[@]}"
! grep -q created "$work/err"
rm -rf "$work/xdg"

# The identification request, in any letter case: its line on standard output
# and exit 0 without terminal, with a script or with any --disk0, and no disk.
for request in VESKA '*fs*' kEy; do
  out="$("$KORVALIN" "$request" </dev/null | cat)"
  [ "$out" = "$(printf '\nVESKA text-mode toolkit, version 2.10')" ] || { echo "identification: '$out'" >&2; exit 1; }
done
"$KORVALIN" --script - --disk0 "$work/mydisks/tpyo/c.img" VESKA </dev/null | grep -q "version 2.10"
"$KORVALIN" --disk0 "$work/c.img" --screen-dump "$work/id.txt" --script "$work/empty" '*fs*' >/dev/null
grep -q "VESKA.*2\.10" "$work/id.txt"
# It writes its outputs as every run does, and never onto a disk image.
"$KORVALIN" --report "$work/id.json" VESKA >/dev/null
jq -e '.exit_code == 0 and .profile == null and .geometry == null and (.interleave_analysis.timing_table | all(.ticks == null))' "$work/id.json" >/dev/null
refuse "it is the disk image $work/c.img" --disk0 "$work/c.img" --screen-dump "$work/c.img" VESKA
rm "$work/id.json"
[ ! -e "$work/xdg" ] && [ ! -e "$work/mydisks" ] && cmp "$work/c.img" "$work/c.copy"

# The script's outcomes.
expect_fail 4 "" -- bash -c "printf 'expect Optimize\n' | '$KORVALIN' --script - --disk0 '$work/c.img'"
grep -qF "script exhausted" "$work/err"
set +e
printf 'expect Optimize\nexpect no such text\nkey Esc\n' | "$KORVALIN" --script - --disk0 "$work/c.img" 2>"$work/err"
rc=$?
set -e
[ "$rc" = 3 ] && grep -qF "script line 2" "$work/err"
printf 'key Esc\nexpect ZEB finish.\n' | "$KORVALIN" --script - --disk0 "$work/c.img" --screen-dump "$work/dump.txt"
[ "$(wc -l <"$work/dump.txt")" = 25 ] && grep -qF "ZEB finish." "$work/dump.txt"
# Standard input and the process's open files, a pipe among them.
for name in - /dev/stdin /dev/fd/0 /proc/self/fd/0; do
  printf 'key Esc\nexpect ZEB finish.\n' | "$KORVALIN" --script "$name" --disk0 "$work/c.img" ||
    { echo "--script $name: the open pipe was refused" >&2; exit 1; }
done
"$KORVALIN" --script /dev/fd/3 --disk0 "$work/c.img" 3< <(printf 'key Esc\n')
"$KORVALIN" --script /dev/stdin --disk0 "$work/c.img" < <(printf 'key Esc\n')

# --speed paces a script's run as it paces the terminal: a one-second pause
# at twice the speed takes at least half a second.
start=$(date +%s%N)
printf 'sleep 1000\nkey Esc\n' | "$KORVALIN" --script - --disk0 "$work/c.img" --speed 2
[ $(( ($(date +%s%N) - start) / 1000000 )) -ge 450 ] || { echo "--speed 2 did not pace the script" >&2; exit 1; }

# The exit-203 message names what the heap could not supply.
expect_fail 203 "cannot supply the track buffers" -- "$KORVALIN" "${s[@]}" --disk0 "$work/c.img" --dos-memory 150
expect_fail 203 "cannot supply the toolkit's own blocks" -- "$KORVALIN" "${s[@]}" --disk0 "$work/c.img" --dos-memory 64

# The help pages show what a user types, not the parser's annotations.
"$KORVALIN" --help | grep -qF -- "--power-fail-after N"
"$KORVALIN_DISK" --version | grep -qx "korvalin-disk 1.5"
expect_fail 2 "unknown command 'prfiles'; nearest: profiles" -- "$KORVALIN_DISK" prfiles
expect_fail 2 "unknown option --jsn; nearest: --json" -- "$KORVALIN_DISK" info --jsn "$work/c.img"
expect_fail 2 "unknown profile 'esd'; nearest: esdi, esdi-adapted" -- "$KORVALIN_DISK" create "$work/e.img" --profile esd
{
  "$KORVALIN" --help
  "$KORVALIN_DISK" --help-all
  for c in profiles create info layout export import defect lost; do "$KORVALIN_DISK" "$c" --help; done
} >"$work/help.txt"
if grep -nE 'DOS-ARGUMENT DOS-ARGUMENT|:UINT|:INT|:POSITIVE| TEXT|REQUIRED| in \[|=[^ ]' "$work/help.txt"; then
  echo "parser annotations in the help pages" >&2
  exit 1
fi
echo "command-line errors, image creation, identification and script outcomes as documented"
