#!/usr/bin/env bash
# Builds the MFM reader/emulator suite's mfm_util and ext2emu into DIR, once
# per build tree, as the independent oracle of the emulation-file tests
# (ctest fixture mfm_oracle). The suite lies beside the repository, in
# ../shared/mfm-reader: beside the source tree of a clone (as in CI), or
# beside the main checkout of a git worktree; KORVALIN_MFM_READER names its
# folder elsewhere. Where it is missing, this says so in one line and exits
# 77, which ctest counts as skipped, and so do the tests that need it: a
# machine without the suite builds and tests everything else.
# Usage: tests/oracle/build.sh SRC DIR
set -euo pipefail
src=${1:?usage: build.sh SRC DIR} out=${2:?usage: build.sh SRC DIR}
suite="$src/../shared/mfm-reader/build.sh"
if [ -n "${KORVALIN_MFM_READER:-}" ]; then
  suite="$KORVALIN_MFM_READER/build.sh"
elif [ ! -f "$suite" ]; then
  common=$(git -C "$src" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
  if [ -n "$common" ] && [ -f "$common/../../shared/mfm-reader/build.sh" ]; then
    suite="$common/../../shared/mfm-reader/build.sh"
  fi
fi
if [ ! -f "$suite" ]; then
  echo "skipped: the MFM reader suite is missing (no $suite; set KORVALIN_MFM_READER to its folder):" \
    "the emulation-file tests that compare with it do not run" >&2
  exit 77
fi
bash "$suite" "$out" >/dev/null
for p in mfm_util ext2emu; do
  [ -x "$out/$p" ] || { echo "the MFM reader suite's build left no $out/$p" >&2; exit 1; }
done
echo "oracle: $out/mfm_util, $out/ext2emu"
