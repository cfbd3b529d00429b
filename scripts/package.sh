#!/usr/bin/env bash
# Makes the packages: the Debian package into build-deb/packages/, its
# programs built with Debian's hardening flags (preset deb, a build folder of
# its own), and the Windows zip from the MinGW cross build (preset mingw) into
# build-mingw/packages/. Builds the programs and their documents only, not the
# tests. Prints the path of each package made.
#   scripts/package.sh [deb] [zip]      (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."

make_package() {  # preset build-folder generator [cmake-option...]
  local preset=$1 dir=$PWD/$2 generator=$3
  shift 3
  cmake --preset "$preset" "$@" >/dev/null
  if ! cmake --build --preset "$preset" -j"$(nproc)" --target quorl_package_inputs \
    >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    echo "package: the build failed in $dir" >&2
    exit 1
  fi
  rm -rf "$dir/packages"
  if ! (cd "$dir" && cpack -G "$generator" -B "$dir/packages") >"$dir/cpack.log" 2>&1; then
    cat "$dir/cpack.log" >&2
    echo "package: cpack failed in $dir" >&2
    exit 1
  fi
  find "$dir/packages" -maxdepth 1 -type f -name "quorl*.${generator,,}"
}

# The flags a Debian package is built with, hardening included (stack
# protector, fortified calls, relocations bound at start and then read-only).
# CMake takes no CPPFLAGS, so the preprocessor's go with the compiler's; they
# are given at every configure, as the cache would keep a folder's first ones.
debian_flags() {
  local get="env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get"
  echo "-DCMAKE_CXX_FLAGS=$($get CPPFLAGS) $($get CXXFLAGS)"
  echo "-DCMAKE_EXE_LINKER_FLAGS=$($get LDFLAGS)"
}

kinds=("$@")
[[ ${#kinds[@]} -gt 0 ]] || kinds=(deb zip)
for kind in "${kinds[@]}"; do
  case "$kind" in
    deb)
      scripts/deps.sh build package
      mapfile -t flags < <(debian_flags)
      make_package deb build-deb DEB "${flags[@]}"
      ;;
    zip) scripts/deps.sh build windows package; make_package mingw build-mingw ZIP ;;
    *) echo "usage: scripts/package.sh [deb] [zip]" >&2; exit 2 ;;
  esac
done
