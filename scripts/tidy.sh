#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over every source the default build
# compiles (the libraries, the program, the tools and the tests) with its
# compile commands, and over the fuzz targets with the compile commands of the
# fuzz preset. clang-tidy's own messages are shown; only its "N warnings
# generated." counts are left out. The benchmarks are left out.
#   scripts/tidy.sh [FOLDER...]   only the sources below these folders
#                                 (default: all of the above, fuzz included)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh build tidy
# The fuzz preset needs clang with libFuzzer (scripts/deps.sh fuzz).
scripts/deps.sh fuzz
# clang-tidy reads each source with its own compile command; a unity build's
# database (CI builds so) names only the merged sources. The databases come
# from folders of their own, configured one source a unit and never built.
QUORL_UNITY_BUILD=OFF cmake --preset default -B build-tidy >/dev/null
QUORL_UNITY_BUILD=OFF cmake --preset fuzz -B build-tidy-fuzz >/dev/null

# The repository's sources in a compile database, below the given folders.
sources_of() {
  local db=$1
  shift
  local folders
  folders=$(printf '%s|' "$@")
  sed -n 's/^[[:space:]]*"file": "\(.*\)",\{0,1\}$/\1/p' "$db" |
    grep -E "^$root/(${folders%|})/" | sort -u
}

# Runs clang-tidy on the files after `build`; false when it found anything.
tidy() {
  local build=$1
  shift
  echo "=== clang-tidy: $# files" >&2
  printf '%s\n' "$@" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet \
    2> >(grep -vE '^[0-9]+ warnings? generated\.$' >&2)
}

folders=("$@")
((${#folders[@]})) || folders=(support serialport serialutil quorl report tools tests fuzz)
mapfile -t main_sources < <(sources_of build-tidy/compile_commands.json "${folders[@]}")
# The fuzz build compiles the libraries too: from it, only the fuzz targets.
fuzz_sources=()
if [[ " ${folders[*]} " == *" fuzz "* ]]; then
  mapfile -t fuzz_sources < <(sources_of build-tidy-fuzz/compile_commands.json fuzz)
fi
# clang cannot read GCC's precompiled headers: the tests are checked with the
# compile commands of build-tidy/ less the header GCC precompiles for them.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -E 's# -Winvalid-pch##; s# -include [^ ]*/cmake_pch\.hxx##' build-tidy/compile_commands.json \
  >"$work/compile_commands.json"
status=0
if ((${#main_sources[@]})); then tidy "$work" "${main_sources[@]}" || status=1; fi
if ((${#fuzz_sources[@]})); then tidy build-tidy-fuzz "${fuzz_sources[@]}" || status=1; fi
exit $status

