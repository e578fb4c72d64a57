#!/usr/bin/env bash
# A slice of the attack check (tests/attack/attack.sh, which takes minutes):
# a kill in each stage of F1 on at-mfm, xt-rll-adapted and drive type 1, six stop
# signals in scripts and a terminal, outputs aimed at idle and busy images,
# the commands beside a writer. It keeps the whole check working.
set -euo pipefail
: "${KORVALIN:?}" "${KORVALIN_DISK:?}" "${SRC:?}"
JOBS=6 bash "$SRC/tests/attack/attack.sh" --quick | tail -6
