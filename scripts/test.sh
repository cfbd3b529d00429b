#!/usr/bin/env bash
# Checks that includes keep to the layers and that the sources are formatted
# as clang-format formats them, then builds everything and runs every test:
# the preset default and the Debian package (its programs built with Debian's
# hardening flags), the programs in a plain Release configuration with no
# warning, a two-minute soak of the whole system against the bus simulator's
# record, then the suite again under AddressSanitizer+UndefinedBehaviorSanitizer
# and under ThreadSanitizer, then the Windows build and its zip under Wine;
# then each fuzz target for a bounded time (QUORL_FUZZ_SECONDS each, default
# 10) and clang-tidy. The presets make every warning an error.
#
# The preset builds compile each target's sources in batches (unity builds,
# QUORL_UNITY_BUILD); the plain Release build and clang-tidy still take one
# source at a time, so a source that misses an include of its own fails there.
# A test stage mostly waits (timers, pseudo-terminals, Wine): the next stage's
# build runs beside it at the lowest priority, so the tests still get a core
# as soon as they wake. Its output is shown when it ends, from build-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/check_layers.sh
scripts/check_format.sh
scripts/deps.sh build test

export QUORL_UNITY_BUILD=ON
jobs=$(nproc)
source scripts/timed.sh
logs=build-logs
mkdir -p "$logs"

build_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"$jobs"
}
test_preset() {
  ctest --preset "$1" -j"$jobs"
}

# beside NAME STEP...: runs each STEP (a command line, timed) in turn at the
# lowest priority in the background, in a process group of its own, its
# output in $logs/NAME.log; joined by `join_beside`.
beside_pid=
beside_name=
beside() {
  beside_name=$1
  shift
  echo "=== $beside_name: started beside the tests (output: $logs/$beside_name.log)" >&2
  setsid nice -n 19 bash -c 'source scripts/timed.sh; set -euo pipefail; for step in "$@"; do timed $step; done' \
    beside "$@" >"$logs/$beside_name.log" 2>&1 &
  beside_pid=$!
}
join_beside() {
  local status=0
  wait "$beside_pid" || status=$?
  beside_pid=
  cat "$logs/$beside_name.log" >&2
  if ((status)); then
    echo "=== $beside_name: FAILED (status $status)" >&2
    exit "$status"
  fi
}
stop_beside() {
  if [[ -n $beside_pid ]]; then
    kill -- "-$beside_pid" 2>/dev/null || true
  fi
}
trap stop_beside EXIT
export -f build_preset
export jobs

timed build_preset default
beside package-release-asan scripts/check-deb.sh scripts/check-plain-build.sh "build_preset asan"
timed test_preset default
# quorl, the simulator and the follower for two minutes of every fault at
# once, every interval compressed (bench/soak); what it leaves, its table
# included, stays in build-logs/soak.
timed build/soak --minutes 2 --out "$logs/soak"
join_beside

beside tsan "build_preset tsan"
timed test_preset asan
join_beside

# The Windows build and the fuzz targets' build; the scripts that run them
# find them built.
beside mingw-fuzz "scripts/deps.sh build windows package fuzz" "build_preset mingw" "build_preset fuzz"
timed test_preset tsan
join_beside

# The product's code and the fuzz targets; the tests' own code (twice as many
# files, minutes more on two cores) is left to scripts/tidy.sh run by hand.
beside tidy "scripts/tidy.sh support serialport serialutil quorl report service tools fuzz"
timed scripts/test-windows.sh
join_beside

# Last and alone: each target runs for a fixed time, as many at once as cores.
timed scripts/fuzz.sh "${QUORL_FUZZ_SECONDS:-10}"
