#!/usr/bin/env bash
# Installs the Debian packages a step needs: as root it installs what is
# missing, otherwise it names the packages and fails.
#   scripts/deps.sh build|test|sanitize|fuzz|tidy|windows|package|package-checks ...
set -euo pipefail

packages_for() {
  case "$1" in
    # civetweb serves the report's metrics over HTTP (Linux builds only).
    build) echo "g++ cmake make libfmt-dev libgtest-dev libgmock-dev googletest nlohmann-json3-dev libcivetweb-dev" ;;
    # The platform's terminal program, which the port-lock tests run against,
    # the browser that loads the log report's page, the terminal multiplexer
    # the live board is drawn and read back in, and promtool (in prometheus),
    # which checks the metrics text and the alert rules.
    test) echo "minicom chromium tmux prometheus" ;;
    sanitize) echo "g++" ;;
    fuzz) echo "clang libclang-rt-14-dev" ;;
    tidy) echo "clang-tidy clang-format" ;;
    windows) echo "g++-mingw-w64-x86-64-posix wine wine64" ;;
    # dpkg-shlibdeps finds the package's dependencies; unzip looks into the
    # zip; wixl makes the Windows installer and msitools (msiinfo) reads it.
    package) echo "dpkg-dev gzip unzip wixl msitools" ;;
    # man and groff render the man pages; systemd gives systemd-analyze and
    # systemd-sysusers for checking the unit and the user it runs as; readelf
    # (binutils) shows the programs' hardening.
    package-checks) echo "man-db groff-base systemd binutils" ;;
    *) echo "deps.sh: unknown group $1" >&2; exit 2 ;;
  esac
}

wanted=()
for group in "${@:-build}"; do
  for pkg in $(packages_for "$group"); do wanted+=("$pkg"); done
done

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1 || {
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The prometheus package starts its server where a service manager runs; the
# tests want only its promtool, and start any server they need themselves on
# a free loopback port.
if [[ " ${missing[*]} " == *" prometheus "* ]]; then
  if [[ -d /run/systemd/system ]]; then
    systemctl stop prometheus.service >/dev/null 2>&1 || true
  elif command -v invoke-rc.d >/dev/null; then
    invoke-rc.d prometheus stop >/dev/null 2>&1 || true
  fi
fi
