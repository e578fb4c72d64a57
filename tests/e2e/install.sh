#!/usr/bin/env bash
# cmake --install into a fresh prefix, as scripts/install does into ~/.local:
# exactly the files a user needs land there, the installed korvalin runs and
# finds its own help file without --help-dir from any folder (also through a
# link to it), both manual pages format without a warning and name every
# option, subcommand and profile of their program, man finds them from PATH,
# bash-completion loads the completion of both commands from the prefix and
# completes partial words, and the desktop entry is valid with its icon there.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$(dirname "$KORVALIN")" --prefix "$prefix" >/dev/null
bin="$prefix/bin" share="$prefix/share"

diff <(cd "$prefix" && find . -type f | sort) - <<'EOF' >&2 || fail "the installed files differ"
./bin/korvalin
./bin/korvalin-disk
./share/applications/korvalin.desktop
./share/bash-completion/completions/korvalin
./share/bash-completion/completions/korvalin-disk
./share/icons/hicolor/128x128/apps/korvalin.png
./share/icons/hicolor/48x48/apps/korvalin.png
./share/korvalin/ZEB.HLP
./share/man/man1/korvalin-disk.1
./share/man/man1/korvalin.1
EOF
[ "$("$bin/korvalin" --version)" = "korvalin 1.5" ] || fail "korvalin --version: $("$bin/korvalin" --version)"
[ "$("$bin/korvalin-disk" --version)" = "korvalin-disk 1.5" ] || fail "korvalin-disk --version"

# --- the help file of the prefix, from a folder without one -------------------
# One title of the installed file is changed, so that its text can only come
# from there and not from the build tree or another installation.
cp "$share/korvalin/ZEB.HLP" "$work/ZEB.HLP.orig"
LC_ALL=C sed -i 's/Willkommen bei KORVALIN!/Willkommen bei KORVALIN?/' "$share/korvalin/ZEB.HLP"
cmp -s "$share/korvalin/ZEB.HLP" "$work/ZEB.HLP.orig" && fail "the help file has no title to change"
mkdir "$work/elsewhere" "$work/links"
ln -s "$bin/korvalin" "$work/links/korvalin"
"$bin/korvalin-disk" create "$work/c.img" >/dev/null
printf '%s\n' "key F6" "key F2" "expect Willkommen bei KORVALIN?" "key Esc" "key Esc" "key Esc" >"$work/help.script"
for program in "$bin/korvalin" "$work/links/korvalin"; do
  rc=0
  (cd "$work/elsewhere" && "$program" --script "$work/help.script" --disk0 "$work/c.img") >/dev/null 2>"$work/err" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$work/err" >&2; fail "$program did not show the installed help (exit code $rc)"; }
done

# --- the manual pages -----------------------------------------------------------
export MANWIDTH=80 MANPAGER=cat PAGER=cat
unset MANPATH
for page in korvalin korvalin-disk; do
  man --warnings -l "$share/man/man1/$page.1" >"$work/$page.txt" 2>"$work/err" || fail "man $page failed: $(cat "$work/err")"
  [ ! -s "$work/err" ] || fail "man --warnings on $page.1: $(cat "$work/err")"
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
    grep -qx "$heading" "$work/$page.txt" || fail "$page(1) has no $heading"
  done
  found=$(PATH="$bin:$PATH" man -w "$page") || fail "man -w $page found nothing"
  [ "$found" = "$share/man/man1/$page.1" ] || fail "man -w $page: $found, not the installed page"
done
# Every option and subcommand that --help lists, and every profile, is in its page.
documented() { grep -qF -- "$2" "$work/$1.txt" || fail "$1(1) does not mention $2"; }
options() { "$@" --help | grep -oE '^ +(-[a-z],)?--[a-z0-9-]+' | grep -oE -- '--[a-z0-9-]+'; }
for option in $(options "$bin/korvalin"); do documented korvalin "$option"; done
subcommands=$("$bin/korvalin-disk" --help | sed -n '/^Subcommands:/,$s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$subcommands" ] || fail "korvalin-disk --help lists no subcommands"
for sub in $subcommands; do
  documented korvalin-disk "korvalin-disk $sub"
  for option in $(options "$bin/korvalin-disk" "$sub"); do documented korvalin-disk "$option"; done
done
profiles=$("$bin/korvalin-disk" profiles --json | jq -r '.profiles[].name')
for profile in $profiles; do documented korvalin-disk "$profile"; done

# --- bash completion, loaded as bash-completion loads it on the first Tab --------
touch "$work/elsewhere/fs.raw" "$work/elsewhere/shot.png"
mkdir "$work/elsewhere/helpdir"
at_profiles=$(printf '%s\n' $profiles | grep '^at-' | tr '\n' ' ')
cases=(
  "korvalin-disk cr|create"
  "korvalin-disk |$subcommands"
  "korvalin --prof|--profile"
  "korvalin --profile at-|$at_profiles"
  "korvalin --drive-type 2|2 20 21 22 23"
  "korvalin --help-dir |helpdir"
  "korvalin --screenshot |helpdir shot.png"
  "korvalin-disk create x --drive-type 1|1 10 11 12 13 14 16 17 18 19"
  "korvalin-disk create x --profile esdi|esdi esdi-adapted"
  "korvalin --machine ibm-516|ibm-5160"
  "korvalin-disk create x --controller wd100|wd1002-27x wd1002-wx2 wd1003-wa2 wd1006v-mm2 wd1007v-se2"
  "korvalin-disk create x --drive st-2|st-225 st-238r st-250r st-251"
  "korvalin-disk create x --content |pattern zero raw:"
  "korvalin-disk create x --content raw:f|fs.raw"
  "korvalin-disk create x --fo|--force"
  "korvalin-disk defect x.img |list add clear"
  "korvalin-disk defect x.img add --kind |read write transient"
  "korvalin-disk lost x.img |list clear"
  "korvalin-disk export x.img fs|fs.raw"
  "korvalin-disk export x.img out.raw |"
)
for entry in "${cases[@]}"; do
  line=${entry%%|*} expected=${entry#*|}
  got=$(cd "$work/elsewhere" && PATH="$bin:$PATH" XDG_DATA_HOME="$share" XDG_DATA_DIRS=/nonexistent \
    bash -c 'source /usr/share/bash-completion/bash_completion
      read -ra COMP_WORDS <<<"$1"
      [[ $1 == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$1 COMP_POINT=${#1}
      __load_completion "${COMP_WORDS[0]}" || { echo "no completion for ${COMP_WORDS[0]}"; exit; }
      registered=$(complete -p "${COMP_WORDS[0]}") function=${registered#*-F } function=${function%% *}
      "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf "%s\n" "${COMPREPLY[@]}"' _ "$line" 2>&1 | sort | tr '\n' ' ')
  want=$(printf '%s\n' $expected | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "completion of '$line': '$got', expected '$want'"
done

# --- the desktop entry and its icon ----------------------------------------------
desktop="$share/applications/korvalin.desktop"
desktop-file-validate "$desktop" >&2 || fail "desktop-file-validate $desktop"
for key in "Exec=korvalin --window" "Terminal=false" "Categories=System;Emulator;" "Icon=korvalin"; do
  grep -qxF "$key" "$desktop" || fail "the desktop entry lacks $key"
done
for size in 48 128; do
  [ "$(identify -format '%m %wx%h' "$share/icons/hicolor/${size}x$size/apps/korvalin.png")" = "PNG ${size}x$size" ] ||
    fail "the ${size}x$size icon is no PNG of that size"
done
echo "installed: programs, help file, manual pages, completion and desktop entry all work from $prefix"
