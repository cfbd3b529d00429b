#!/usr/bin/env bash
# Makes the packages: the Debian package into build-deb/packages/, its
# programs built with Debian's hardening flags (preset deb, a build folder of
# its own), and the Windows zip and installer (MSI, made by wixl from
# packaging/quorl.wxs) from the MinGW cross build (preset mingw) into
# build-mingw/packages/. Builds the programs and their documents only, not the
# tests. Prints the path of each package made. QUORL_MSI_VERSION gives the
# installer another version than the project's (the tests make an upgrade).
#   scripts/package.sh [deb] [zip] [msi]      (default: all three)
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
  rm -f "$dir/packages"/quorl*."${generator,,}"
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

# The installer: the programs and documents as `cmake --install --strip` puts
# them, into one MSI.
make_msi() {
  local dir=$PWD/build-mingw version stage
  cmake --preset mingw >/dev/null
  if ! cmake --build --preset mingw -j"$(nproc)" --target quorl_package_inputs >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    echo "package: the build failed in $dir" >&2
    exit 1
  fi
  version=${QUORL_MSI_VERSION:-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")}
  stage=$dir/msi-stage
  rm -rf "$stage"
  cmake --install "$dir" --prefix "$stage" --strip >/dev/null
  mkdir -p "$dir/packages"
  local msi=$dir/packages/quorl-$version-x64.msi
  # wixl finds a file by its path from the .wxs's folder.
  local from_wxs
  from_wxs=$(realpath --relative-to=packaging "$stage")
  if ! wixl -a x64 -D Version="$version" -D Bin="$from_wxs" -D Docs="$from_wxs" -D Rules=prometheus \
    -o "$msi" packaging/quorl.wxs >"$dir/wixl.log" 2>&1; then
    cat "$dir/wixl.log" >&2
    echo "package: wixl failed" >&2
    exit 1
  fi
  echo "$msi"
}

kinds=("$@")
[[ ${#kinds[@]} -gt 0 ]] || kinds=(deb zip msi)
for kind in "${kinds[@]}"; do
  case "$kind" in
    deb)
      scripts/deps.sh build package
      mapfile -t flags < <(debian_flags)
      make_package deb build-deb DEB "${flags[@]}"
      ;;
    zip) scripts/deps.sh build windows package; make_package mingw build-mingw ZIP ;;
    msi) scripts/deps.sh build windows package; make_msi ;;
    *) echo "usage: scripts/package.sh [deb] [zip] [msi]" >&2; exit 2 ;;
  esac
done
