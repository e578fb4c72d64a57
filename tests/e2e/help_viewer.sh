# The help viewer from the main prompt: a topic on Alt-F1 and back to the same
# main screen, a typed term with its pages, a term that is not there, the
# overview, and a missing help file.
source "$SRC/tests/e2e/help_helpers.bash"

run_help "$SRC/data" "$(dumps before)
key Alt-F1
expect LEAFMARK: V 1.7    Begriff: M1
expect F1 does everything in one go:
expect ENDE=<Esc>  F1=VIEW!      M1
expect-attr 70 25 0x81 6
expect *ENDE*
key Esc
$(dumps after)
key Esc"
same_screen "$work/before" "$work/after"
echo "ok Alt-F1 shows M1 and gives the main screen back"

run_help "$SRC/data" "type interleave
key Enter
expect Begriff: INTERLEAVE
expect What is the interleave?
expect Page  1
expect weiter =>
key Enter
expect Why it matters
expect Page  2
key Enter
expect What KORVALIN changes
expect Page:  3
expect *ENDE*
key Enter
expect F1 ......... Optimize Interleave
key Esc"
echo "ok a typed term pages through its topic"

# Typed text wins over the key that ends the line: F3 must not start the format analysis.
run_help "$SRC/data" "type nosuchword
key F3
expect Begriff: NOSUCHWORD
expect Nothing found!
expect-attr 27 25 0x8A 14
type format
key Enter
expect F3 ............. Format-Analysis
expect Begriff: FORMAT
key F1
expect Übersichts-Modus
expect Overview-Mode
expect M1/F1/
key Esc
expect TYPE Make the Formattest!  PHY: .. Sec .... Cyl.
key Esc"
[ "$(jq -s '[.[] | select(.int == "13h")] | length' "$work/trace")" -eq 1 ] ||
  fail "a term typed before F3 started disk work"
[ "$(jq -s '[.[] | select(.tone_hz == 40)] | length' "$work/trace")" -eq 1 ] ||
  fail "no single error tone for \"Nothing found!\""
echo "ok an unknown term, a new search at its prompt, the overview on F1"

mkdir "$work/nohelp"
run_help "$work/nohelp" "$(dumps before)
key Alt-F2
expect Die Hilfedatei ist nicht gefunden worden!
expect Der Name = ZEB.HLP
expect Drücke eine Taste und versuche nochmals:
expect-attr 20 10 0x70 43
key Space
$(dumps after)
type help
key Enter
expect Der Name = ZEB.HLP
key Enter
key Esc"
same_screen "$work/before" "$work/after"
echo "ok without a help file: the box, a key, the main screen as before"
