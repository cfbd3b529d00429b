#!/usr/bin/env bash
# scripts/check_layers.sh on a scratch tree of a few files: each include that
# points back up report's stages, or from a part that knows nothing of quorl
# into quorl's, is refused with its reason, and the includes that point the
# right way pass.
set -euo pipefail
# Run from a git hook or `git rebase --exec`, git's own variables point at the
# project's repository: `git init` would then re-initialise that one (as a
# bare repository) instead of making the scratch tree's.
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_COMMON_DIR GIT_OBJECT_DIRECTORY
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree with one header in each place, every include the right way.
plant_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  (cd "$work/tree" && git init -q .)
  local folder
  for folder in support quorl report report/read report/summary report/output report/follow \
    report/board report/terminal report/metrics report/prometheus tests/report; do
    mkdir -p "$work/tree/$folder"
    printf '#pragma once\n' >"$work/tree/$folder/a.h"
  done
  printf '#include "report/read/a.h"\n' >"$work/tree/report/summary/b.cpp"
  printf '#include "report/follow/a.h"\n#include "report/terminal/a.h"\n' >"$work/tree/report/board/b.cpp"
  printf '#include "report/follow/a.h"\n#include "report/prometheus/a.h"\n' \
    >"$work/tree/report/metrics/b.cpp"
  printf '#include "report/board/a.h"\n#include "report/metrics/a.h"\n#include "quorl/a.h"\n' \
    >"$work/tree/report/b.cpp"
  printf '#include "report/board/a.h"\n' >"$work/tree/tests/report/b.cpp"
}

# expect NAME STATUS TEXT: the check ends with STATUS, and with STATUS 1 says TEXT.
expect() {
  local name=$1 status=$2 text=$3 got=0
  "$script" "$work/tree" >"$work/out" 2>&1 || got=$?
  if [[ $got != "$status" ]]; then
    echo "FAIL $name: status $got, not $status:" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  elif [[ $status == 1 ]] && ! grep -qF -- "$text" "$work/out"; then
    echo "FAIL $name: no \"$text\" in:" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  else
    echo "ok $name" >&2
  fi
}

plant_tree
expect "every include the right way" 0 ""

# plant NAME FILE INCLUDE TEXT: FILE including INCLUDE is refused, saying TEXT.
plant() {
  plant_tree
  mkdir -p "$(dirname "$work/tree/$2")"
  printf '#include "%s"\n' "$3" >>"$work/tree/$2"
  expect "$1" 1 "$4"
}
plant "a stage includes a later one" report/summary/b.cpp report/output/a.h \
  "report/summary/b.cpp:2: \"report/output/a.h\": report/summary/ may not include report/output/"
plant "the follower includes the board" report/follow/a.h report/board/a.h \
  "report/follow/ may not include report/board/"
plant "the board includes the metrics" report/board/b.cpp report/metrics/a.h \
  "report/board/ may not include report/metrics/"
plant "a stage includes the program's own" report/output/a.h report/a.h \
  "report/output/ may not include report/"
plant "the terminal knows nothing of quorl" report/terminal/a.h report/summary/a.h \
  "report/terminal/ may not include report/summary/"
plant "the Prometheus plumbing knows nothing of quorl" report/prometheus/a.h quorl/a.h \
  "report/prometheus/ may not include quorl/"
plant "a folder of report/ that is no stage" report/extra/a.h support/a.h \
  "report/extra/ may not include support/"
plant "quorl includes the report" quorl/a.h report/read/a.h "quorl/ may not include report/read/"

((failures == 0)) || exit 1
echo "check_layers_test: every planted include refused" >&2
