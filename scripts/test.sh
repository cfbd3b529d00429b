#!/usr/bin/env bash
# Checks that includes keep to the layers and that the sources are formatted
# as clang-format formats them, then builds everything and runs every test:
# the preset default and the Debian package (its programs built with Debian's
# hardening flags), the programs in a plain Release configuration with no
# warning, then the suite again under AddressSanitizer+UndefinedBehaviorSanitizer
# and under ThreadSanitizer, then the Windows build and its zip under Wine;
# then each fuzz target for a bounded time (QUORL_FUZZ_SECONDS each, default
# 10) and clang-tidy. The presets make every warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/check_layers.sh
scripts/check_format.sh
scripts/deps.sh build test

jobs=$(nproc)
source scripts/timed.sh

build_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"$jobs"
}
test_preset() {
  ctest --preset "$1" -j"$jobs"
}
run_preset() {
  timed build_preset "$1"
  timed test_preset "$1"
}

run_preset default
echo "=== package: the Debian package" >&2
timed scripts/check-deb.sh
echo "=== release: the programs as a plain configure builds them" >&2
timed scripts/check-plain-build.sh
run_preset asan
run_preset tsan
timed scripts/test-windows.sh
timed scripts/fuzz.sh "${QUORL_FUZZ_SECONDS:-10}"
# The product's code and the fuzz targets; the tests' own code (twice as many
# files, minutes more on two cores) is left to scripts/tidy.sh run by hand.
timed scripts/tidy.sh support serialport serialutil quorl report tools fuzz
