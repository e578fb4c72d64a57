# A term typed into a dialog's line is looked up exactly as typed, whatever
# key ended the line before it: the selection's F2 before the adjustment break
# dialog, F3 after a term at one of the viewer's own prompts. A topic shown
# has its key in the status field in 0x70; "Nothing found!" blinks there.
source "$SRC/tests/e2e/help_helpers.bash"

run_help "$SRC/data" "key F4
type 5
key F2
interrupt 3000 Space
expect Illegal interrupt support, really?
type adb
key Enter
expect Begriff: ADB
expect-attr 27 25 0x70 3
key Esc
expect Illegal interrupt support, really?
key F6
expect Adjustment just interrupted!
key Esc"
echo "ok a term in the adjustment break dialog after F4, 5, F2"

run_help "$SRC/data" "key Alt-F1
expect *ENDE*
type x
key F3
expect Begriff: X
expect Nothing found!
type adb
key Enter
expect Begriff: ADB
expect-attr 27 25 0x70 3
expect *ENDE*
type help
key F3
expect Begriff: HELP
expect-attr 27 25 0x70 3
key Esc
key Esc"
echo "ok terms at the viewer's prompts after a term ended with F3"
