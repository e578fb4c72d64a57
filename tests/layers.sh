#!/usr/bin/env bash
# The folders stand in layers: a file may include headers of its own folder and
# of the folders below it, never of one above. core/ includes nothing of the
# project but itself; the DOS program (ui/ up to shell/) knows the emulated PC
# only by its console services and registers, never its fixed disk or the
# Linux side. The image tool shares the Linux side's output files.
set -euo pipefail
cd "${SRC:-$(dirname "$0")/..}"
declare -A allowed=(
  [core]="core"
  [pc]="pc"
  [pc/harddisk]="pc/harddisk pc"
  [ui]="ui core pc"
  [disk]="disk ui core pc"
  [mainscreen]="mainscreen disk ui core pc"
  [help]="help mainscreen disk ui core pc"
  [analysis]="analysis help mainscreen disk ui core pc"
  [adjust]="adjust analysis help mainscreen disk ui core pc"
  [shell]="shell adjust analysis help mainscreen disk ui core pc"
  [host]="host shell adjust analysis help mainscreen disk ui core pc/harddisk pc"
  [tools]="tools host pc/harddisk pc"
)
bad=0
for folder in "${!allowed[@]}"; do
  for file in "$folder"/*.cpp "$folder"/*.h; do
    [ -e "$file" ] || continue
    while IFS= read -r inc; do
      dir=${inc%/*}
      ok=0
      for a in ${allowed[$folder]}; do [ "$dir" = "$a" ] && ok=1; done
      if [ $ok = 0 ]; then echo "$file includes $inc, which stands above or beside it" >&2; bad=1; fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done
done
[ $bad = 0 ] && echo "layers: every include points down"
exit $bad
