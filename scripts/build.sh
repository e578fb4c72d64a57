#!/usr/bin/env bash
# Configures and builds KORVALIN into build/ (warnings are errors).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALIN_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
