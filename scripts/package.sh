#!/usr/bin/env bash
# Makes the packages: the Debian package from the Linux build (preset default)
# into build/packages/, and the Windows zip from the MinGW cross build (preset
# mingw) into build-mingw/packages/. Builds the programs and their documents
# only, not the tests. Prints the path of each package made.
#   scripts/package.sh [deb] [zip]      (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."

make_package() {  # preset build-folder generator
  local preset=$1 dir=$PWD/$2 generator=$3
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)" --target quorl_package_inputs >/dev/null
  rm -rf "$dir/packages"
  if ! (cd "$dir" && cpack -G "$generator" -B "$dir/packages") >"$dir/cpack.log" 2>&1; then
    cat "$dir/cpack.log" >&2
    echo "package: cpack failed in $dir" >&2
    exit 1
  fi
  find "$dir/packages" -maxdepth 1 -type f -name "quorl*.${generator,,}"
}

kinds=("$@")
[[ ${#kinds[@]} -gt 0 ]] || kinds=(deb zip)
for kind in "${kinds[@]}"; do
  case "$kind" in
    deb) scripts/deps.sh build package; make_package default build DEB ;;
    zip) scripts/deps.sh build windows package; make_package mingw build-mingw ZIP ;;
    *) echo "usage: scripts/package.sh [deb] [zip]" >&2; exit 2 ;;
  esac
done
