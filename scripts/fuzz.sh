#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time from its seed
# corpus. Any crash, failed property, hang, leak or sanitizer report fails the
# run. The last line of each target gives its figures: executions, and the
# coverage reached (cov: edges, ft: features).
#   scripts/fuzz.sh [seconds-per-target]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

scripts/deps.sh build fuzz
source scripts/timed.sh
build_fuzz() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j"$(nproc)" >/dev/null
}
timed build_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$target")
  corpus="$work/$name"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/${name#fuzz_}"
  if [[ -d "$seeds" ]]; then cp -r "$seeds"/. "$corpus"/; fi
  echo "=== $name: $seconds s" >&2
  # -timeout: one input that runs this long counts as a hang.
  "$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$work/" "$corpus" 2>"$work/$name.log" || {
    tail -50 "$work/$name.log" >&2
    echo "fuzz: $name failed" >&2
    exit 1
  }
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$name.log" | tail -1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
  echo "$name: $execs executions, $(grep -oE 'cov: [0-9]+ ft: [0-9]+' <<<"$done_line")" >&2
done
