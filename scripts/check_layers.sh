#!/usr/bin/env bash
# Refuses an include that points up the layers, or into the tests:
#   support/ <- serialport/ <- serialutil/ <- quorl/ <- report/ and tools/
#   support/ <- service/ (which starts the programs, and includes none of them)
# and, inside report/, one that points back up its stages:
#   read/ <- summary/ <- output/ <- follow/ <- board/, metrics/ <- report/ itself
#   with terminal/ (for board/) and prometheus/ (for metrics/) knowing nothing
#   of quorl, and board/ and metrics/ not including each other.
# Each folder includes its own headers and those of the layers below it;
# tests/, bench/ and fuzz/ may include anything, and nothing else includes
# them. A quoted include names its file by the path from the repository root
# (or by its bare name when it lies beside the includer), and that file exists.
# Run by CI and by CTest (LayeringCheck; LayeringCheckRefuses plants includes
# that break it in a scratch tree given as ROOT).
#   scripts/check_layers.sh [ROOT]    (default: this repository)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The folders a file of `$1` may include from; report's stages count as
# folders of their own ("report/read"), report/ itself as "report".
allowed() {
  local below="support serialport serialutil quorl"
  case "$1" in
    support) echo "support" ;;
    serialport) echo "support serialport" ;;
    serialutil) echo "support serialport serialutil" ;;
    quorl) echo "support serialport serialutil quorl" ;;
    report/prometheus) echo "support report/prometheus" ;;
    report/terminal) echo "support report/terminal" ;;
    report/read) echo "$below report/read" ;;
    report/summary) echo "$below report/read report/summary" ;;
    report/output) echo "$below report/read report/summary report/output" ;;
    report/follow) echo "$below report/read report/summary report/output report/follow" ;;
    report/board)
      echo "$below report/read report/summary report/output report/follow report/terminal report/board"
      ;;
    report/metrics)
      echo "$below report/read report/summary report/output report/follow report/prometheus report/metrics"
      ;;
    report/*) echo "" ;; # a folder of report/ that is not one of its stages
    report)
      echo "$below report report/read report/summary report/output report/follow report/board" \
        "report/terminal report/metrics report/prometheus"
      ;;
    tools) echo "support serialport serialutil quorl tools" ;;
    service) echo "support service" ;;
    tests | bench | fuzz) echo "support serialport serialutil quorl report report/* tools service tests bench fuzz" ;;
    *) echo "" ;;
  esac
}

# The folder of path `$1` as allowed() names it, into $folder_found: report's
# stage, or the top folder.
folder_of() {
  local top=${1%%/*}
  local rest=${1#*/}
  if [[ $top == report && $rest == */* ]]; then
    folder_found=report/${rest%%/*}
  else
    folder_found=$top
  fi
}

# Whether the list `$1` holds `$2`, "report/*" standing for every stage.
holds() {
  local folder
  for folder in $1; do
    # shellcheck disable=SC2053 # a pattern on purpose
    [[ $2 == $folder ]] && return 0
  done
  return 1
}

faults=0
while IFS= read -r file; do
  [[ -f $file ]] || continue  # deleted in the working tree
  folder_of "$file"
  folder=$folder_found
  permitted=$(allowed "$folder")
  if [[ -z $permitted ]]; then
    [[ $folder == report/* ]] || continue  # a folder outside the layers (cmake/, scripts/)
  fi
  while IFS=: read -r line target; do
    if [[ $target != */* && -f $(dirname "$file")/$target ]]; then
      continue  # beside the includer
    elif [[ $target != */* || ${target%%/*} == . || ${target%%/*} == .. ]]; then
      echo "$file:$line: \"$target\": include it by its path from the repository root" >&2
      faults=$((faults + 1))
    elif [[ ! -f $target && ! -f $target.in ]]; then
      # A header made at configure time has its template (.in) here.
      echo "$file:$line: \"$target\": no such file from the repository root" >&2
      faults=$((faults + 1))
    elif folder_of "$target" && ! holds "$permitted" "$folder_found"; then
      echo "$file:$line: \"$target\": $folder/ may not include $folder_found/ (layers: support <- serialport <- serialutil <- quorl <- report, tools; support <- service; report's stages: read <- summary <- output <- follow <- board (with terminal), metrics (with prometheus) <- report; nothing includes tests, bench, fuzz)" >&2
      faults=$((faults + 1))
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
    sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
done < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp')

if ((faults > 0)); then
  echo "check_layers: $faults include(s) against the layers" >&2
  exit 1
fi
echo "check_layers: every include keeps to the layers" >&2
