#!/usr/bin/env bash
# Configures and builds KORVALIN into build/ (warnings are errors): the given
# targets, or everything. JOBS=N sets the parallel jobs (default: the number
# of cores).
# Usage: scripts/build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
case $jobs in '' | *[!0-9]* | 0*) echo "JOBS takes a number of parallel jobs, 1 or more (not '$jobs')" >&2; exit 2 ;; esac
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALIN_WERROR=ON >/dev/null
cmake --build build -j"$jobs" "${targets[@]}"
