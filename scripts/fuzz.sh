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
# Runs one target for its time from a copy of its seeds, its output in
# $work/NAME.log.
run_target() {
  local target=$1 name corpus seeds
  name=$(basename "$target")
  corpus="$work/$name"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/${name#fuzz_}"
  if [[ -d "$seeds" ]]; then cp -r "$seeds"/. "$corpus"/; fi
  # -timeout: one input that runs this long counts as a hang.
  "$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$work/$name-" "$corpus" 2>"$work/$name.log"
}

# A target runs on one core for a fixed time: as many at once as there are
# cores, each still gets its whole time.
targets=(build-fuzz/fuzz/fuzz_*)
jobs=$(nproc)
failed=0
for ((first = 0; first < ${#targets[@]}; first += jobs)); do
  batch=("${targets[@]:first:jobs}")
  pids=()
  for target in "${batch[@]}"; do
    echo "=== $(basename "$target"): $seconds s" >&2
    run_target "$target" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    name=$(basename "${batch[i]}")
    if ! wait "${pids[i]}"; then
      tail -50 "$work/$name.log" >&2
      echo "fuzz: $name failed" >&2
      failed=1
      continue
    fi
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$name.log" | tail -1)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
    echo "$name: $execs executions, $(grep -oE 'cov: [0-9]+ ft: [0-9]+' <<<"$done_line")" >&2
  done
  ((failed == 0)) || exit 1
done
