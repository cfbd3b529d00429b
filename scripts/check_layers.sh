#!/usr/bin/env bash
# Refuses an include that points up the layers, or into the tests:
#   support/ <- serialport/ <- serialutil/ <- quorl/ <- report/ and tools/
#   support/ <- service/ (which starts the programs, and includes none of them)
# Each folder includes its own headers and those of the layers below it;
# tests/, bench/ and fuzz/ may include anything, and nothing else includes
# them. A quoted include names its file by the path from the repository root
# (or by its bare name when it lies beside the includer), and that file exists.
# Run by CI and by CTest (LayeringCheck).
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() {
  case "$1" in
    support) echo "support" ;;
    serialport) echo "support serialport" ;;
    serialutil) echo "support serialport serialutil" ;;
    quorl) echo "support serialport serialutil quorl" ;;
    report) echo "support serialport serialutil quorl report" ;;
    tools) echo "support serialport serialutil quorl tools" ;;
    service) echo "support service" ;;
    tests | bench | fuzz) echo "support serialport serialutil quorl report tools service tests bench fuzz" ;;
    *) echo "" ;;
  esac
}

faults=0
while IFS= read -r file; do
  [[ -f $file ]] || continue  # deleted in the working tree
  folder=${file%%/*}
  permitted=" $(allowed "$folder") "
  [[ $permitted != "  " ]] || continue  # a folder outside the layers (cmake/, scripts/)
  while IFS=: read -r line target; do
    top=${target%%/*}
    if [[ $target != */* && -f $(dirname "$file")/$target ]]; then
      continue  # beside the includer
    elif [[ $target != */* || $top == . || $top == .. ]]; then
      echo "$file:$line: \"$target\": include it by its path from the repository root" >&2
      faults=$((faults + 1))
    elif [[ ! -f $target && ! -f $target.in ]]; then
      # A header made at configure time has its template (.in) here.
      echo "$file:$line: \"$target\": no such file from the repository root" >&2
      faults=$((faults + 1))
    elif [[ $permitted != *" $top "* ]]; then
      echo "$file:$line: \"$target\": $folder/ may not include $top/ (layers: support <- serialport <- serialutil <- quorl <- report, tools; support <- service; nothing includes tests, bench, fuzz)" >&2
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
