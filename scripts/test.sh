#!/usr/bin/env bash
# Checks that includes keep to the layers and that the sources are formatted
# as clang-format formats them, then builds everything and runs
# every test: the plain build and its Debian package, then the suite again
# under AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer,
# then the Windows build and its zip under Wine; then each fuzz target for a
# bounded time (QUORL_FUZZ_SECONDS each, default 10) and clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/check_layers.sh
scripts/check_format.sh
scripts/deps.sh build test

jobs=$(nproc)
# Each stage's time and the running total, so the cost of every part shows.
timed() {
  local started=$SECONDS
  "$@"
  echo "=== $*: $((SECONDS - started)) s (total ${SECONDS} s)" >&2
}

run_preset() {
  local preset=$1
  echo "=== $preset: build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  echo "=== $preset: test" >&2
  ctest --preset "$preset" -j"$jobs"
}

timed run_preset default
echo "=== package: the Debian package" >&2
timed scripts/check-deb.sh
timed run_preset asan
timed run_preset tsan
timed scripts/test-windows.sh
timed scripts/fuzz.sh "${QUORL_FUZZ_SECONDS:-10}"
# The product's code and the fuzz targets; the tests' own code (twice as many
# files, minutes more on two cores) is left to scripts/tidy.sh run by hand.
timed scripts/tidy.sh support serialport serialutil quorl report tools fuzz
