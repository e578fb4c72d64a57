# Every text that ZEB.HLP quotes as shown on a screen, written «like this»,
# stands exactly so on that screen in a whole run. The runs below walk
# through every screen the help talks about, with the default disk's numbers,
# and dump the screen at every wait for input; help_quotes.py then finds
# each quote on a screen of the kind its topic names.
source "$SRC/tests/e2e/adjust_helpers.bash"

shots="$work/shots"
mkdir -p "$shots"
shot=0

# screens NAME IMAGE SCRIPT-TEXT [ARGS...]: a headless run with a dump of the
# screen before every key line and at its end; the script's expectations make
# sure it reached the screens it is meant for.
screens() {
  local name=$1 image=$2 text=$3 line
  shift 3
  {
    while IFS= read -r line; do
      case $line in
        key\ * | type\ *) echo "dump $shots/$name-$((shot += 1)).txt" ;;
      esac
      printf '%s\n' "$line"
    done <<<"$text"
  } >"$work/$name.script"
  local rc=0
  "$KORVALIN" --script "$work/$name.script" --disk0 "$image" --help-dir "${HELP_DIR:-$SRC/data}" \
    --screen-dump "$shots/$name-end.txt" "$@" 2>"$work/stderr" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$work/stderr" >&2; fail "$name: korvalin ended with exit code $rc"; }
}

# disk NAME PROFILE [CREATE-OPTIONS...]: a fresh image in $image
disk() {
  image="$work/$1.img"
  "$KORVALIN_DISK" create "$image" --profile "$2" "${@:3}" >/dev/null
}

disk tour at-mfm
screens tour "$image" "key F4
expect Interleave-Factor Selection:
key F1
expect You need a ANALYSIS first
key Space
key F4
type 99
key F2
expect Please Enter a Interleave-Value (1-16)
key Space
key F3
key F2
expect Analysis ready. Now press a key ...
key Space
key F2
expect The Analysis just done, touch a key or <Esc> for Exit
key Esc
key F4
key Esc
key F6
key F1
key Esc
key F5
expect Overview-Mode
key Esc
type nosuchword
key Enter
expect Nothing found!
key Esc
key Esc
type interleave
key Enter
expect weiter =>
key Esc
key Esc
key Esc"

disk break at-mfm
screens break "$image" "key F4
type 5
key F2
interrupt 40000 Space
expect Illegal interrupt support, really?
key F6
expect Adjustment just interrupted!
key F2
interrupt 5000 Space
expect INTERLEAVE-TESTSERIE'S FROM 1 TO 16 IS RUNNING.....
key F5
expect two different Results.
key Space
key Esc"

disk sure at-mfm --interleave 2
screens sure "$image" "key F1
expect ARE YOU SURE? Interleave already OK!
key F6
expect Interleave ok, no adjustment recommended
key Esc"

disk start at-mfm --interleave 2
screens start "$image" "key F4
type 3
key F2
interrupt 40000 Space
key F6
key F2
expect % Speed at the begin!
key Space
expect Starting-Speed only
key F4
type 2
key F2
expect Interleave just adjusted.
key Esc"

# A sector that cannot be written: the box stands over the adjustment's
# screen, once for the analysed factor and once for a typed one.
disk lost at-mfm
"$KORVALIN_DISK" defect "$image" add --track 10 --sector 9 --kind write >/dev/null
screens lost "$image" "key F1
expect DISK ERROR
key Space
key F4
type 5
key F2
expect DISK ERROR
key Space
key Esc"

disk unreadable at-mfm
"$KORVALIN_DISK" defect "$image" add --track 2361 --sector 3 --kind read >/dev/null
screens unreadable "$image" "key F3
expect DISK ERROR
key Space
key Esc"

# The format line of every class, and the end for a format that fits none.
for profile in at-rll xt-rll-adapted esdi esdi-adapted; do
  disk "$profile" "$profile"
  screens "$profile" "$image" "key F3
expect-not Make the Formattest!
key Esc"
done
disk odd odd-18
screens odd "$image" "key F3"

mkdir "$work/nohelp"
disk nohelp at-mfm
HELP_DIR="$work/nohelp" screens nohelp "$image" "key Alt-F1
expect Der Name = ZEB.HLP
key Space
key Esc"

disk second at-mfm
screens second "$work/tour.img" "key Esc" --disk1 "$image" D:

python3 "$SRC/tests/e2e/help_quotes.py" "$SRC/data/ZEB.HLP" "$shots"/*.txt || fail "help quotes"
echo "ok every quoted screen text stands on its screen"
