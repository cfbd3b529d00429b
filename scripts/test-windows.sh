#!/usr/bin/env bash
# Cross-builds the Windows program and its tests with MinGW-w64 (preset mingw)
# and runs them under Wine: the unit tests through CTest, with the serial-port
# cases on COM7 mapped to a pseudo-terminal that echoes, then quorl.exe on
# COM7 against the bus simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh build windows

jobs=$(nproc)
echo "=== mingw: build" >&2
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j"$jobs"
# The far ends of the port are host programs.
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs" --target pty_echo

# One Wine session for everything, in a prefix of its own inside the build.
export WINEPREFIX=$root/build-mingw/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
ports=$root/build-mingw/ports
wine_log=$root/build-mingw/wine.log
mkdir -p "$ports"
: >"$wine_log"

peer=
stop_peer() {
  if [[ -n $peer ]]; then
    kill "$peer" 2>/dev/null || true
    wait "$peer" 2>/dev/null || true
    peer=
  fi
}
trap 'stop_peer; wineserver -k 2>/dev/null || true' EXIT

# A persistent server, and one program to bring up Wine's helper processes
# (the first run also makes the prefix); without that each test waits for them.
start_wine() {
  if ! wineserver -p >>"$wine_log" 2>&1 || ! timeout 300 wine cmd /c ver >>"$wine_log" 2>&1; then
    echo "test-windows: Wine did not start; see $wine_log" >&2
    exit 1
  fi
}

# COM7 is the one port the tests use. Wine's port key maps it to a link that
# each peer points at a fresh pseudo-terminal; Wine rewrites its COM links when
# its server starts, so the key is the lasting way. Ports Wine found on its own
# are never opened.
map_com7() {
  if [[ $(readlink "$WINEPREFIX/dosdevices/com7" || true) != "$ports/com7" ]]; then
    timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$ports/com7" /f >>"$wine_log" 2>&1
    wineserver -k && wineserver -w
    start_wine
  fi
  if [[ $(readlink "$WINEPREFIX/dosdevices/com7" || true) != "$ports/com7" ]]; then
    echo "test-windows: Wine did not map COM7 to $ports/com7" >&2
    exit 1
  fi
}

# Runs `command...` as the far end of COM7 until stop_peer; it must point
# $ports/com7 at its pseudo-terminal.
start_peer() {
  rm -f "$ports/com7"
  "$@" >>"$root/build-mingw/peer.log" 2>&1 &
  peer=$!
  for _ in $(seq 100); do
    [[ -L $ports/com7 ]] && return 0
    sleep 0.1
  done
  echo "test-windows: $1 made no pseudo-terminal" >&2
  exit 1
}

echo "=== mingw: test (Wine)" >&2
wineserver -k 2>/dev/null && wineserver -w  # a server left from an earlier run
start_wine
map_com7
start_peer build/pty_echo "$ports/com7"
QUORL_TEST_COM=COM7 ctest --preset mingw -j"$jobs"
stop_peer
