#!/usr/bin/env bash
# Refuses C and C++ sources that clang-format (the root .clang-format) would
# change, naming each place; `clang-format -i FILE` puts one right.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh tidy
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
