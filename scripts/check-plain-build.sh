#!/usr/bin/env bash
# Builds the programs as a packager or a user would, with no preset: a plain
# Release configuration in build-release/, where warnings do not fail the
# build. Fails if the compiler warned all the same, showing the warnings.
# The test suite is not built.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build
dir=build-release
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
programs=(quorl quorl-report bussim)
cmake --build "$dir" -j"$(nproc)" --target "${programs[@]}" >"$dir/build.log" 2>&1 || {
  cat "$dir/build.log" >&2
  echo "check-plain-build: the build failed" >&2
  exit 1
}
# The compiler's and the linker's warnings, not make's own.
if grep -v '^make' "$dir/build.log" | grep -q 'warning:'; then
  grep -v '^make' "$dir/build.log" | grep -B2 -A8 'warning:' >&2
  echo "check-plain-build: the compiler warned (whole log: $dir/build.log)" >&2
  exit 1
fi
echo "check-plain-build: ${programs[*]} built in $dir with no warning" >&2
