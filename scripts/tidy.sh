#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the program's and the
# simulator's sources, with the compile commands of the default build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build tidy
[[ -f build/compile_commands.json ]] || cmake --preset default >/dev/null
sources=$(git ls-files 'support/*.cpp' 'serialport/*.cpp' 'serialutil/*.cpp' 'quorl/*.cpp' \
  'report/*.cpp' 'tools/*.cpp' | grep -v 'win32')
echo "=== clang-tidy: $(echo "$sources" | wc -l) files" >&2
printf '%s\n' $sources | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet 2>/dev/null
