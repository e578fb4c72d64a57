#!/usr/bin/env bash
# Makes sure the Debian packages KORVALIN needs are there: installs the
# missing ones when run as root, else prints the apt-get line and stops.
# Usage: scripts/deps.sh build|install|test|fuzz
# Every program that a test, a script or the README calls comes from a
# package named here or from Debian's required packages; tests/programs.py
# checks that.
set -euo pipefail
build=(cmake g++ make pkg-config libncurses-dev libcli11-dev libgtest-dev libsdl2-dev libpng-dev zlib1g-dev console-data)
# scripts/install: man finds the manual pages, bash-completion the completions.
installing=(man-db bash-completion)
# The tests, and the benchmarks beside them (bc, time); qemu-utils brings
# qemu-img, fdisk sfdisk, libiberty-dev is what the MFM reader suite's build
# needs for its oracle programs, desktop-file-utils checks the desktop entry.
testing=(mtools dosfstools fdisk qemu-utils tmux jq python3 xvfb xdotool imagemagick sox bc time
  libiberty-dev desktop-file-utils "${installing[@]}")
# scripts/fuzz: libFuzzer and the sanitizers' runtime come with Debian's clang.
fuzzing=(clang libclang-rt-dev)
want=("${build[@]}")
case "${1:-build}" in
  install) want+=("${installing[@]}") ;;
  test) want+=("${testing[@]}") ;;
  fuzz) want+=("${fuzzing[@]}") ;;
  build) ;;
  *) echo "usage: scripts/deps.sh build|install|test|fuzz" >&2; exit 2 ;;
esac
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Missing packages. Please run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
