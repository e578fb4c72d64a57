#!/usr/bin/env bash
# The folders stand in layers: a file may include headers of its own folder and
# of the folders below it, never of one above or beside it. core/ includes
# nothing of the project but itself. The DOS program (ui/ up to shell/) knows
# the emulated PC only by its console services and registers, as a DOS program
# knows its runtime library and Intr(), and by the BIOS data area's addresses,
# which it reads with Mem[]: of pc/ it may include exactly pc/console.h,
# pc/registers.h and pc/bios_data_area.h, never the machine, its fixed disk or
# the Linux side. disk/, mainscreen/ and help/ stand side by side on ui/. On
# the Linux side the run (host/) stands on its rooms: the front-ends (terminal,
# window, script) on what they share (frontend), audio on the window's SDL
# start; the command line (cli) and the output files (output) serve the image
# tool too.
#
# An entry of the table is a folder (any header in it) or one header.
set -euo pipefail
cd "${SRC:-$(dirname "$0")/..}"

dos_pc="pc/console.h pc/registers.h pc/bios_data_area.h"
declare -A allowed=(
  [core]="core"
  [pc]="pc"
  [pc/harddisk]="pc/harddisk pc"
  [ui]="ui core $dos_pc"
  [disk]="disk ui core $dos_pc"
  [mainscreen]="mainscreen ui core $dos_pc"
  [help]="help ui core $dos_pc"
  [analysis]="analysis disk mainscreen help ui core $dos_pc"
  [adjust]="adjust analysis disk mainscreen help ui core $dos_pc"
  [shell]="shell adjust analysis disk mainscreen help ui core $dos_pc"
  [host]="host host/cli host/output host/frontend host/terminal host/window host/audio host/script
          shell adjust analysis disk mainscreen help ui core pc/harddisk pc"
  [host/cli]="host/cli pc/harddisk pc"
  [host/output]="host/output pc/harddisk pc"
  [host/frontend]="host/frontend pc"
  [host/terminal]="host/terminal host/frontend pc"
  [host/window]="host/window host/frontend host/output pc"
  [host/audio]="host/audio host/window pc"
  [host/script]="host/script host/frontend host/window host/output pc"
  [tools]="tools host/cli host/output pc/harddisk pc"
)

# Checks the tree below $1; names every include that breaks the table.
check() {
  local root=$1 bad=0 folder file inc a ok
  for folder in "${!allowed[@]}"; do
    for file in "$root/$folder"/*.cpp "$root/$folder"/*.h; do
      [ -e "$file" ] || continue
      while IFS= read -r inc; do
        ok=0
        for a in ${allowed[$folder]}; do
          if [ "$inc" = "$a" ] || [ "${inc%/*}" = "$a" ]; then ok=1; fi
        done
        if [ $ok = 0 ]; then
          echo "${file#"$root"/} includes $inc, which stands above or beside it" >&2
          bad=1
        fi
      done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
    done
  done
  return $bad
}

check . || exit 1

# The rule itself: a copy of a real file with one include more, checked on its
# own, passes or fails as the table says.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cases=(
  # file                   include added                expected
  "ui/errors.cpp           pc/machine.h                 rejected"
  "ui/errors.cpp           pc/cp437.h                   rejected"
  "help/viewer.cpp         pc/harddisk/disk_image.h     rejected"
  "disk/ring.cpp           mainscreen/mainscreen.h      rejected"
  "mainscreen/main_screen.cpp help/help.h               rejected"
  "analysis/format_analysis.cpp adjust/adjust.h         rejected"
  "shell/startup.cpp       host/output/output_file.h    rejected"
  "core/runlog.cpp         pc/registers.h               rejected"
  "pc/bios.cpp             ui/veska.h                   rejected"
  "pc/harddisk/geometry.cpp host/output/output_file.h   rejected"
  "host/terminal/terminal.cpp host/window/window.h      rejected"
  "host/frontend/dump.cpp  host/report.h                rejected"
  "tools/korvalin_disk.cpp host/script/script.h         rejected"
  "ui/errors.cpp           pc/registers.h               accepted"
  "analysis/format_analysis.cpp pc/bios_data_area.h     accepted"
  "shell/startup.cpp       mainscreen/mainscreen.h      accepted"
  "host/report.cpp         analysis/interleave_analysis.h accepted"
)
failed=0
for c in "${cases[@]}"; do
  read -r file inc expected <<<"$c"
  rm -rf "${scratch:?}"/*
  mkdir -p "$scratch/$(dirname "$file")"
  { cat "$file"; printf '#include "%s"\n' "$inc"; } >"$scratch/$file"
  if check "$scratch" 2>/dev/null; then got=accepted; else got=rejected; fi
  if [ "$got" != "$expected" ]; then
    echo "layers: $file with #include \"$inc\" is $got, the rule says $expected" >&2
    failed=1
  fi
done
[ $failed = 0 ] || exit 1
echo "layers: every include points down; ${#cases[@]} cases of the rule hold"
