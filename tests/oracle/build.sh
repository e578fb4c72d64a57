#!/usr/bin/env bash
# Builds the MFM reader/emulator suite's mfm_util and ext2emu into DIR, once
# per build tree, as the independent oracle of the emulation-file tests
# (ctest fixture mfm_oracle). The suite lies beside the repository, in
# ../shared/mfm-reader of the source tree, on every checkout and in CI; where
# it is missing, this fails with one line and so do the tests that need it.
# Usage: tests/oracle/build.sh SRC DIR
set -euo pipefail
src=${1:?usage: build.sh SRC DIR} out=${2:?usage: build.sh SRC DIR}
suite="$src/../shared/mfm-reader/build.sh"
if [ ! -f "$suite" ]; then
  echo "the MFM reader suite is missing: no $suite beside the repository (the emulation-file tests need it)" >&2
  exit 1
fi
bash "$suite" "$out" >/dev/null
for p in mfm_util ext2emu; do
  [ -x "$out/$p" ] || { echo "the MFM reader suite's build left no $out/$p" >&2; exit 1; }
done
echo "oracle: $out/mfm_util, $out/ext2emu"
