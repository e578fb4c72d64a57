# The F6 help menu: each of its entries and Alt-keys opens its topic, the
# menu comes back after each, and Esc gives the main screen back.
source "$SRC/tests/e2e/help_helpers.bash"

entries=(
  "F1|Begriff: F6F1|How get ever Help"
  "F2|Begriff: F6F2|Willkommen bei KORVALIN!"
  "F3|Begriff: F6F3|FORUM & Questions"
  "F4|Begriff: F6F4|Zum Tode von ORMUND"
  "F5|Übersichts-Modus|F6F1/"
  "F6|Begriff: F6F6|HELP-MENU & FIRST INFOS ═"
  "Alt-F1|Begriff: HE1|LEAFMARK, the help viewer"
  "Alt-F2|Begriff: HE2|What is the interleave?"
  "Alt-F3|Begriff: HE3|The five sector formats"
  "Alt-F4|Begriff: HE4|Reading the analysis screen"
  "Alt-F5|Begriff: HE5|Disk errors and safety"
  "Alt-F6|Begriff: HE6|Keys of the input lines"
)
script="$(dumps main)
key F6
expect  HELP-MENU & FIRST INFOS: 
expect F1 : How get ever Help.
expect F5 : OVERVIEW - INDEX
expect-attr 25 9 0x78 48
$(dumps menu)"
for entry in "${entries[@]}"; do
  IFS='|' read -r key title line <<<"$entry"
  script+="
key $key
expect $title
expect $line
key Esc
expect  HELP-MENU & FIRST INFOS: "
done
script+="
$(dumps menu-after)
key Esc
$(dumps main-after)
key Esc"
run_help "$SRC/data" "$script"
same_screen "$work/menu" "$work/menu-after"
same_screen "$work/main" "$work/main-after"
echo "ok every entry of the help menu, and the screens given back"
