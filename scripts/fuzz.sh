#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time from its seed
# corpus. Any crash, leak or sanitizer report fails the run.
#   scripts/fuzz.sh [seconds-per-target]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

scripts/deps.sh build fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$target")
  corpus="$work/$name"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/${name#fuzz_}"
  [[ -d "$seeds" ]] && cp "$seeds"/* "$corpus"/
  echo "=== $name: $seconds s" >&2
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
    "$corpus" 2>"$work/$name.log" || {
    tail -50 "$work/$name.log" >&2
    echo "fuzz: $name failed" >&2
    exit 1
  }
  grep -E 'DONE|stat::number_of_executed_units' "$work/$name.log" >&2 || true
done
