#!/usr/bin/env bash
# Makes sure the Debian packages KORVALIN needs are there: installs the
# missing ones when run as root, else prints the apt-get line and stops.
# Usage: scripts/deps.sh build|test|fuzz
set -euo pipefail
build=(cmake g++ make pkg-config libncurses-dev libcli11-dev libgtest-dev libsdl2-dev libpng-dev zlib1g-dev console-data)
testing=(mtools dosfstools tmux jq python3 xvfb xdotool imagemagick sox libiberty-dev)
# scripts/fuzz: libFuzzer and the sanitizers' runtime come with Debian's clang.
fuzzing=(clang libclang-rt-dev)
want=("${build[@]}")
case "${1:-build}" in
  test) want+=("${testing[@]}") ;;
  fuzz) want+=("${fuzzing[@]}") ;;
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
