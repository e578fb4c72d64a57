#!/usr/bin/env bash
# The README's commands build what they need and no more: scripts/start only
# the two programs before the first screen, scripts/test everything, both with
# JOBS=N parallel jobs (default: the number of cores) for the build and for
# ctest, and a JOBS that is no number is refused before anything is built.
# The scripts run on a copy of themselves, with cmake, ctest, nproc and the
# built korvalin replaced by stand-ins that write down how they were called.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

tree="$work/tree" stubs="$work/stubs" log="$work/log"
mkdir -p "$tree/scripts" "$tree/build" "$stubs"
cp "$SRC/scripts/start" "$SRC/scripts/test" "$SRC/scripts/build.sh" "$tree/scripts/"
stub() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$1"; chmod +x "$1"; }
stub "$tree/scripts/deps.sh" 'echo "deps $*" >>"$LOG"'
stub "$tree/build/korvalin" 'echo "korvalin $*" >>"$LOG"'
stub "$stubs/cmake" 'echo "cmake $*" >>"$LOG"'
stub "$stubs/ctest" 'echo "ctest $*" >>"$LOG"'
stub "$stubs/nproc" 'echo 7'
export LOG="$log" PATH="$stubs:$PATH"

# check SCRIPT JOBS EXPECTED-EXIT EXPECTED-LOG: runs the script; "-" leaves JOBS unset
check() {
  local script=$1 jobs=$2 code=$3 expected=$4 rc=0
  : >"$log"
  if [ "$jobs" = - ]; then
    env -u JOBS bash "$tree/scripts/$script" --speed 20 >/dev/null 2>"$work/err" || rc=$?
  else
    JOBS=$jobs bash "$tree/scripts/$script" --speed 20 >/dev/null 2>"$work/err" || rc=$?
  fi
  [ "$rc" -eq "$code" ] || fail "$script with JOBS=$jobs: exit code $rc, not $code: $(cat "$work/err")"
  diff <(printf '%s\n' "$expected") "$log" >&2 || fail "$script with JOBS=$jobs: other commands than expected"
}

configure="cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALIN_WERROR=ON"
check start - 0 "deps build
$configure
cmake --build build -j7 --target korvalin korvalin-disk
korvalin --speed 20"
check start 3 0 "deps build
$configure
cmake --build build -j3 --target korvalin korvalin-disk
korvalin --speed 20"
check test - 0 "deps test
$configure
cmake --build build -j7
ctest --output-on-failure -j7 --timeout 900"
check test 2 0 "deps test
$configure
cmake --build build -j2
ctest --output-on-failure -j2 --timeout 900"
for bad in x 0 -1 2.5; do
  check start "$bad" 2 "deps build"
  grep -qF "JOBS takes a number of parallel jobs, 1 or more (not '$bad')" "$work/err" || fail "JOBS=$bad: $(cat "$work/err")"
  check test "$bad" 2 "deps test"
done
echo "scripts/start and scripts/test build what they need with JOBS jobs"
