#!/usr/bin/env bash
# Every path that the maps of the tree (docs/ARCHITECTURE.md,
# docs/DEVELOPING.md) write out in backquotes names a file or folder that is
# there, so that a moved or renamed room fails here until the map says where
# it went. A path is read from the repository root, or inside report/ (the
# report's stages name each other as `follow/quiet_time.h`); a room may be
# written without its extension (`output/html_page`). Not looked for: a name
# with a wildcard or a placeholder (`followed_file_*`, `report_<folder>_test`),
# and what a build makes (`build/`, `build-mingw/`).
# Usage: doc_paths_test.sh [ROOT] (the repository by default).
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

there() {
  local path=$1 base
  for base in "" report/; do
    [[ -e $base$path || -e $base$path.h || -e $base$path.cpp ]] && return 0
  done
  return 1
}

missing=0
for doc in docs/ARCHITECTURE.md docs/DEVELOPING.md; do
  if [[ ! -f $doc ]]; then
    echo "doc_paths_test: $doc is not there" >&2
    exit 1
  fi
  checked=0
  while IFS= read -r path; do
    path=${path//\"/}
    path=${path%%:*} # `file.cpp:Function`
    [[ $path == *'*'* || $path == *'<'* || $path == build* ]] && continue
    checked=$((checked + 1))
    if ! there "$path"; then
      echo "$doc: \`$path\` is not there" >&2
      missing=$((missing + 1))
    fi
  done < <(grep -oE '`[^` ]+/[^` ]*`' "$doc" | tr -d '`' | sort -u)
  # A map that names no path at all has lost its tables: nothing was checked.
  if ((checked == 0)); then
    echo "doc_paths_test: $doc names no path of the tree" >&2
    exit 1
  fi
done
if ((missing > 0)); then
  echo "doc_paths_test: $missing path(s) not there" >&2
  exit 1
fi
echo "doc_paths_test: every path the maps write out is there" >&2
