#!/usr/bin/env bash
# Cross-builds the Windows program and its tests with MinGW-w64 (preset mingw)
# and runs them under Wine: the unit tests through CTest, with the serial-port
# cases on COM7 mapped to a pseudo-terminal that echoes and the port contract
# on COM8, whose far end a host helper plays; then quorl-report.exe on named
# files, standard input and a pattern of day files; quorl.exe on COM7 against
# the bus simulator, and its command line in UTF-8; then quorl-service.exe as
# a service on COM5 and COM6; then makes the MSI and the zip and runs the
# programs from them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh build windows package

source scripts/timed.sh
jobs=$(nproc)
build_mingw() {
  cmake --preset mingw >/dev/null
  cmake --build --preset mingw -j"$jobs"
}
timed build_mingw
# The far ends of the port are host programs.
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs" --target pty_echo port_peer bussim quorl-report

# One Wine session for everything, in a prefix of its own inside the build.
export WINEPREFIX=$root/build-mingw/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
ports=$root/build-mingw/ports
wine_log=$root/build-mingw/wine.log
mkdir -p "$ports" "$WINEPREFIX"  # the server needs the folder; Wine fills it on the first run
: >"$wine_log"
: >"$root/build-mingw/peer.log"

peer=
far_end=
stop_peer() {
  if [[ -n $peer ]]; then
    kill "$peer" 2>/dev/null || true
    wait "$peer" 2>/dev/null || true
    peer=
  fi
}
stop_far_end() {
  if [[ -n $far_end ]]; then
    kill "$far_end" 2>/dev/null || true
    wait "$far_end" 2>/dev/null || true
    far_end=
  fi
}
trap 'stop_peer; stop_far_end; wineserver -k 2>/dev/null || true' EXIT

# A persistent server, and one program to bring up Wine's helper processes
# (the first run also makes the prefix); without that each test waits for them.
start_wine() {
  if ! wineserver -p >>"$wine_log" 2>&1 || ! timeout 300 wine cmd /c ver >>"$wine_log" 2>&1; then
    echo "test-windows: Wine did not start; see $wine_log" >&2
    exit 1
  fi
}

# COM7 and COM8 are the ports the tests use, COM5 and COM6 the service's.
# Wine's port key maps each to a
# link that a peer points at a pseudo-terminal of its own; Wine rewrites its
# COM links when its server starts, so the key is the lasting way. Ports Wine
# found on its own are never opened.
ports_mapped() {
  local com
  for com in com5 com6 com7 com8; do
    [[ $(readlink "$WINEPREFIX/dosdevices/$com" || true) == "$ports/$com" ]] || return 1
  done
}
map_ports() {
  if ! ports_mapped; then
    for com in COM5 COM6 COM7 COM8; do
      timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v $com /d "$ports/${com,,}" /f \
        >>"$wine_log" 2>&1
    done
    wineserver -k && timeout 60 wineserver -w
    start_wine
  fi
  if ! ports_mapped; then
    echo "test-windows: Wine did not map COM5 to COM8 to $ports" >&2
    exit 1
  fi
}

# Runs `command...` as the far end of COM7 until stop_peer: the first line it
# writes is the path of its pseudo-terminal, at which the link is pointed.
start_peer() {
  local path=
  exec {peer_out}< <(exec "$@" 2>>"$root/build-mingw/peer.log")
  peer=$!
  if ! read -r -t 20 -u "$peer_out" path || [[ ! -c $path ]]; then
    echo "test-windows: $1 gave no pseudo-terminal" >&2
    exit 1
  fi
  cat <&"$peer_out" >>"$root/build-mingw/peer.log" &
  exec {peer_out}<&-
  ln -sfn "$path" "$ports/com7"
}

# quorl.exe on COM7 against the bus simulator, whose second master sends a
# burst 5 s in; its log must show polls, replies, the conflict and its end.
run_quorl_on_bus() {
  local log=$root/build-mingw/quorl-on-bus.log status=0
  start_peer build/bussim --master2-start 5s --master2-burst 2s --master2-period 60s \
    --log "$root/build-mingw/bussim.log"
  # quorl runs until it is ended.
  timeout 16 wine build-mingw/quorl.exe -com COM7 2>"$log" || status=$?
  stop_peer
  if [[ $status -ne 124 ]]; then
    echo "test-windows: quorl.exe ended by itself with status $status" >&2
    cat "$log" >&2
    exit 1
  fi
  check_quorl_log "$log"
}

# The far end of COM8 for the port contract: it says on which TCP port it
# takes its commands, and plugs a device behind the link for each test.
start_far_end() {
  local tcp=
  exec {far_out}< <(exec build/port_peer "$ports/com8" 2>>"$root/build-mingw/peer.log")
  far_end=$!
  if ! read -r -t 20 -u "$far_out" tcp || [[ ! $tcp =~ ^[0-9]+$ ]]; then
    echo "test-windows: port_peer gave no TCP port" >&2
    exit 1
  fi
  exec {far_out}<&-
  export QUORL_TEST_PEER_COM=COM8 QUORL_TEST_PEER_TCP=$tcp
}

check_quorl_log() {
  local log=$1 failed=0
  expect_lines() {  # at least $1 lines matching $2, showing $3
    local n
    n=$(grep -Ec -- "$2" "$log" || true)
    if ((n < $1)); then
      echo "test-windows: quorl.exe showed no $3 ($n lines match '$2', wanted $1)" >&2
      failed=1
    fi
  }
  local stamp='^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} '
  expect_lines 2 "${stamp}FixRead:SendOk: 6 0[12]4[0-7][0-9a-f]{8}\$" "polls written"
  expect_lines 2 "${stamp}Rc:O:0[12]4[0-7]=[0-9a-f]{46}\$" "full replies"
  expect_lines 1 "${stamp}串口多主机并发冲突\$" "conflict found"
  expect_lines 1 "${stamp}冲突解除\$" "end of the conflict"
  if grep -q $'\r' "$log"; then
    echo "test-windows: quorl.exe wrote a carriage return into its log" >&2
    failed=1
  fi
  if ((failed)); then
    echo "--- $log:" >&2
    cat "$log" >&2
    exit 1
  fi
}

# quorl-report.exe as Windows users call it: a file named in Chinese (the wide
# command line), and standard input in binary, here UTF-16 with CR LF as
# PowerShell's 2> writes it. Its JSON must be the Linux build's.
check_report_exe() {
  local dir=$root/build-mingw/report-check fixture=$root/tests/report/fixtures/port_away_back.log
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$fixture" "$dir/日志.log"
  sed 's/$/\r/' "$fixture" | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$dir/utf16.log"
  build/quorl-report --json "$fixture" >"$dir/expected.json"
  # Wine takes the arguments in the Unix locale's encoding.
  (cd "$dir" && LC_ALL=C.UTF-8 timeout 60 wine "$root/build-mingw/quorl-report.exe" --json 日志.log) |
    tr -d '\r' >"$dir/named.json"
  LC_ALL=C.UTF-8 timeout 60 wine build-mingw/quorl-report.exe --json - <"$dir/utf16.log" |
    tr -d '\r' >"$dir/stdin.json"
  local name
  for name in named stdin; do
    if ! diff -u "$dir/expected.json" "$dir/$name.json" >&2; then
      echo "test-windows: quorl-report.exe ($name) differs from the Linux build" >&2
      exit 1
    fi
  done
}

# Waits up to a generous limit for `check...` to succeed.
wait_until() {
  local limit=$1
  shift
  local until=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < until)) || return 1
    sleep 0.5
  done
}

# quorl-report.exe --follow on a pattern of the service's day files, as
# RUNNING.md gives it (in other letter case: Windows matches names without
# it): the day's file read, then the next day's once it appears, until
# Ctrl-C (which Wine makes of SIGINT). Its summary must be the Linux
# build's of the two files as one log: every line once, in order.
check_report_follow_days() {
  local dir=$root/build-mingw/follow-check fixture=$root/tests/report/fixtures/conflicts_restart.log
  local started=$SECONDS follower status=0
  rm -rf "$dir"
  mkdir -p "$dir/logs"
  head -n 40 "$fixture" >"$dir/logs/quorl-COM3-2026-12-16.log"
  tail -n +41 "$fixture" >"$dir/next-day"
  build/quorl-report --json "$fixture" >"$dir/expected.json"
  follow_fail() {
    echo "test-windows: quorl-report.exe --follow of day files: $*" >&2
    cat "$dir/out" "$dir/err" >&2
    kill "$follower" 2>/dev/null || true
    exit 1
  }
  timeout 120 wine build-mingw/quorl-report.exe --follow --json \
    "$(winepath -w "$dir/logs")\QUORL-com3-*.LOG" </dev/null >"$dir/out" 2>"$dir/err" &
  follower=$!
  wait_until 30 grep -qs ' lines 40 ' "$dir/out" || follow_fail "the day's file was not read"
  cp "$dir/next-day" "$dir/logs/quorl-COM3-2026-12-17.log"
  wait_until 30 grep -qs " lines $(wc -l <"$fixture") " "$dir/out" ||
    follow_fail "the next day's file was not read"
  kill -INT "$follower"
  wait "$follower" || status=$?
  ((status == 0)) || follow_fail "it ended with status $status"
  tr -d '\r' <"$dir/out" | sed -n '/^{$/,$p' >"$dir/followed.json"
  diff -u "$dir/expected.json" "$dir/followed.json" >&2 || follow_fail "its summary differs"
  echo "test-windows: quorl-report.exe followed two day files as one log ($((SECONDS - started)) s)" >&2
}

# The command line comes through in UTF-8: a program path and a port name in
# Chinese, as the usage listing and the port's error line show them.
run_utf8_command_line() {
  local dir=$root/build-mingw/程序 log=$root/build-mingw/utf8.log status=0
  mkdir -p "$dir"
  cp build-mingw/quorl.exe "$dir/"
  # Wine takes the arguments in the Unix locale's encoding.
  LC_ALL=C.UTF-8 timeout 60 wine "$dir/quorl.exe" -h 2>"$log" || status=$?
  if [[ $status -ne 2 ]] || ! head -n1 "$log" | grep -Eq '^Usage of .*程序[\\/]quorl\.exe:$'; then
    echo "test-windows: the program path did not come through in UTF-8 (status $status):" >&2
    cat "$log" >&2
    exit 1
  fi
  status=0
  LC_ALL=C.UTF-8 timeout 60 wine "$dir/quorl.exe" -com 端口 2>"$log" || status=$?
  if [[ $status -ne 1 ]] || ! grep -Eq '^[0-9/]{10} [0-9:]{8} OpenCom:端口:Err:.+$' "$log"; then
    echo "test-windows: the port name did not come through in UTF-8 (status $status):" >&2
    cat "$log" >&2
    exit 1
  fi
}

echo "=== mingw: test (Wine)" >&2
wineserver -k 2>/dev/null && timeout 60 wineserver -w  # a server left from an earlier run
start_wine
map_ports
start_peer build/pty_echo
start_far_end
# The stress run of the workers is cut to a fifth: under Wine it costs far more.
QUORL_TEST_COM=COM7 QUORL_STRESS_NOTICES=1000 ctest --preset mingw -j"$jobs"
stop_peer
stop_far_end

echo "=== mingw: quorl-report.exe on a named file and on standard input (Wine)" >&2
check_report_exe

echo "=== mingw: quorl-report.exe following day files (Wine)" >&2
check_report_follow_days

echo "=== mingw: quorl.exe on COM7 against the bus simulator (Wine)" >&2
run_quorl_on_bus

echo "=== mingw: quorl.exe with a Chinese program path and port name (Wine)" >&2
run_utf8_command_line

# quorl-service.exe as RUNNING.md runs it, on COM5 and COM6, which Wine maps
# to links that the test points at the bus simulator's pseudo-terminal (or
# leaves dangling: an adapter not plugged in yet).
service_fail() {
  echo "test-windows: quorl-service: $*" >&2
  local log
  for log in "$service_dir"/logs/*.log; do
    [[ -f $log ]] && { echo "--- $log:" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

service_state() {  # name: RUNNING, STOPPED, ...
  timeout 60 wine sc query "$1" </dev/null 2>/dev/null | sed -n 's/^ *STATE *: [0-9]* *\([A-Z_]*\).*/\1/p'
}
service_stopped() { [[ $(service_state "$1") == STOPPED ]]; }

# The programs of this Wine prefix still running (others' Wine runs may
# have their own).
our_programs() {
  local pid
  for pid in $(pgrep -f 'quorl(-report)?\.exe' || true); do
    if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null
      echo
    fi
  done
}

has_lines() {  # file pattern count: at least count lines match
  local n
  n=$(grep -Ec -- "$2" "$1" 2>/dev/null) || true
  ((${n:-0} >= $3))
}

metrics_lines() {  # the lines a metrics file counts, of both kinds
  sed -n 's/^quorl_log_lines_total{bus="COM5",kind="[a-z]*"} \([0-9]*\)$/\1/p' "$1" 2>/dev/null |
    awk '{n += $1} END {print n + 0}'
}
metrics_match_log() { [[ $(metrics_lines "$1") == "$(wc -l <"$2")" ]]; }

run_service() {
  local started=$SECONDS exe="$root/build-mingw/quorl-service.exe" out
  service_dir=$root/build-mingw/service-check
  rm -rf "$service_dir"
  mkdir -p "$service_dir/logs"
  local logs_win metrics_win
  logs_win=$(winepath -w "$service_dir/logs" 2>/dev/null)
  metrics_win=$(winepath -w "$service_dir/metrics")'\quorl-COM5.prom'
  local metrics=$service_dir/metrics/quorl-COM5.prom
  local day log
  day=$(date +%F)
  log=$service_dir/logs/quorl-COM5-$day.log
  start_peer build/bussim --log "$service_dir/bussim.log"
  ln -sfn "$(readlink "$ports/com7")" "$ports/com5"
  rm -f "$ports/com6"

  # Services left by a run that failed in this prefix.
  local com
  for com in COM5 COM6; do
    timeout 60 wine "$exe" remove $com </dev/null >/dev/null 2>&1 || true
  done

  # An old file of its own goes at the start, and nothing else.
  : >"$service_dir/logs/quorl-COM5-2001-01-01.log"
  : >"$service_dir/logs/quorl-COM6-2001-01-01.log"
  : >"$service_dir/logs/notes.txt"

  out=$(timeout 60 wine "$exe" install COM5 --log-dir "$logs_win" --metrics-file "$metrics_win" \
    --keep-days 7 </dev/null) || service_fail "install COM5 failed: $out"
  [[ $out == *"quorl-COM5"* && $out == *"$logs_win"* ]] || service_fail "install printed: $out"
  timeout 60 wine reg query 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\quorl-service' \
    </dev/null >/dev/null 2>&1 || service_fail "install registered no event source"
  out=$(timeout 60 wine "$exe" list </dev/null)
  [[ $out == *"quorl-COM5"*"stopped"*"COM5"*"$logs_win"* ]] || service_fail "list printed: $out"
  out=$(timeout 60 wine "$exe" install COM5 </dev/null 2>&1) && service_fail "a second install of COM5 succeeded"
  [[ $out == *"exists already"* ]] || service_fail "a second install said: $out"

  timeout 60 wine sc start quorl-COM5 </dev/null >/dev/null || service_fail "sc start quorl-COM5 failed"
  wait_until 60 has_lines "$log" 'Rc:O:0[12]4[0-7]=[0-9a-f]{46}$' 1 ||
    service_fail "no full reply in $log"
  grep -q 'OpenCom:OK:' "$log" || service_fail "no OpenCom:OK: in $log"
  [[ -f $service_dir/logs/quorl-COM5-2001-01-01.log ]] && service_fail "the old day file stayed"
  [[ -f $service_dir/logs/quorl-COM6-2001-01-01.log && -f $service_dir/logs/notes.txt ]] ||
    service_fail "the clean-up removed another file"
  wait_until 30 test -f "$metrics" || service_fail "no metrics file $metrics"

  # The follower has every line the file has: between two polls, once it
  # has written its figures, both kinds of lines add up to the file's.
  wait_until 30 metrics_match_log "$metrics" "$log" ||
    service_fail "the metrics count $(metrics_lines "$metrics") lines, the file has $(wc -l <"$log")"

  # Stopped as a poll's lines come, before the figures written once a
  # second count them: only the follower's last write does.
  local lines until=$((SECONDS + 10))
  lines=$(wc -l <"$log")
  while (($(wc -l <"$log") == lines)); do
    ((SECONDS < until)) || service_fail "no new line in $log"
    sleep 0.02
  done
  timeout 60 wine sc stop quorl-COM5 </dev/null >/dev/null || service_fail "sc stop quorl-COM5 failed"
  wait_until 30 service_stopped quorl-COM5 || service_fail "quorl-COM5 did not stop"
  wait_until 10 test -z "$(our_programs)" || service_fail "left running: $(our_programs)"
  [[ $(tail -c 1 "$log" | od -An -c | tr -d ' ') == '\n' ]] || service_fail "$log ends mid-line"
  grep -q $'\r' "$log" && service_fail "$log holds a carriage return"
  # The follower wrote its last figures when the stop closed its input: they
  # count every line the file holds, those of the stop included.
  metrics_match_log "$metrics" "$log" ||
    service_fail "after the stop the metrics count $(metrics_lines "$metrics") lines, the file has $(wc -l <"$log")"

  # A second start appends to the same day's file.
  cp "$log" "$service_dir/first-run.log"
  timeout 60 wine sc start quorl-COM5 </dev/null >/dev/null || service_fail "the second sc start failed"
  wait_until 60 has_lines "$log" 'OpenCom:OK:' 2 || service_fail "no second OpenCom:OK:"
  cmp -s "$service_dir/first-run.log" <(head -c "$(stat -c %s "$service_dir/first-run.log")" "$log") ||
    service_fail "the second run did not append to $log"
  timeout 60 wine "$exe" remove COM5 </dev/null >/dev/null || service_fail "remove COM5 failed"
  wait_until 10 test -z "$(our_programs)" || service_fail "left running after remove: $(our_programs)"

  # The adapter not there at the start: quorl is started again every 5 s
  # until the port is there, then polls.
  local log6=$service_dir/logs/quorl-COM6-$day.log
  timeout 60 wine "$exe" install COM6 --log-dir "$logs_win" </dev/null >/dev/null ||
    service_fail "install COM6 failed"
  timeout 60 wine sc start quorl-COM6 </dev/null >/dev/null || service_fail "sc start quorl-COM6 failed"
  wait_until 60 has_lines "$log6" 'OpenCom:COM6:Err:' 2 ||
    service_fail "quorl was not started again on a missing COM6"
  local first second
  first=$(grep -m1 'OpenCom:COM6:Err:' "$log6" | cut -c12-19)
  second=$(grep 'OpenCom:COM6:Err:' "$log6" | sed -n 2p | cut -c12-19)
  (($(date -d "$second" +%s) - $(date -d "$first" +%s) >= 4)) ||
    service_fail "quorl started again at $second, after $first: sooner than 5 s"
  ln -sfn "$(readlink "$ports/com5")" "$ports/com6"
  wait_until 60 has_lines "$log6" 'FixRead:SendOk:' 1 || service_fail "no poll once COM6 was there"
  timeout 60 wine "$exe" remove COM6 </dev/null >/dev/null || service_fail "remove COM6 failed"
  wait_until 10 test -z "$(our_programs)" || service_fail "left running after remove: $(our_programs)"
  [[ $(timeout 60 wine "$exe" list </dev/null | tr -d '\r') == "No quorl service." ]] ||
    service_fail "services left after remove"
  timeout 60 wine reg query 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\quorl-service' \
    </dev/null >/dev/null 2>&1 && service_fail "remove left the event source"
  stop_peer
  echo "test-windows: quorl-service: installed, ran, stopped, started again on a missing port, removed ($((SECONDS - started)) s)" >&2
}

echo "=== mingw: quorl-service.exe on COM5 and COM6 (Wine)" >&2
run_service

# The installer in this prefix: installed into Program Files\quorl, a
# higher version over it as an upgrade (one product listed), then removed
# with nothing left.
check_msi() {
  local started=$SECONDS dir="$WINEPREFIX/drive_c/Program Files/quorl" old new listed
  msi_fail() {
    echo "test-windows: the MSI: $*" >&2
    exit 1
  }
  old=$(scripts/package.sh msi)
  new=$(QUORL_MSI_VERSION=99.0.0 scripts/package.sh msi)
  [[ ! -e $dir ]] || msi_fail "$dir is there before the install"
  timeout 120 wine msiexec /i "$(winepath -w "$old")" /qn </dev/null || msi_fail "msiexec /i failed"
  local file
  for file in quorl.exe quorl-report.exe quorl-service.exe README.txt RUNNING.txt LICENSE.txt \
    quorl-alerts.yml; do
    [[ -f $dir/$file ]] || msi_fail "no $file in $dir"
  done
  timeout 60 wine "$dir/quorl-service.exe" --help </dev/null | grep -q '^SYNOPSIS' ||
    msi_fail "the installed quorl-service.exe --help shows no manual"
  timeout 120 wine msiexec /i "$(winepath -w "$new")" /qn </dev/null || msi_fail "the upgrade failed"
  listed=$(timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s \
    </dev/null 2>/dev/null | tr -d '\r' | grep -A1 -E 'DisplayName +REG_SZ +quorl$' |
    sed -n 's/^ *DisplayVersion *REG_SZ *//p')
  [[ $listed == 99.0.0 ]] || msi_fail "listed after the upgrade: ${listed:-nothing}, wanted 99.0.0 alone"
  timeout 120 wine msiexec /x "$(winepath -w "$new")" /qn </dev/null || msi_fail "msiexec /x failed"
  [[ ! -e $dir ]] || msi_fail "left after the uninstall: $(ls -A "$dir")"
  rm -f "$new"
  echo "test-windows: $(basename "$old"): installed, upgraded, removed ($((SECONDS - started)) s)" >&2
}

echo "=== mingw: the MSI (Wine)" >&2
check_msi

# The zip as a user gets it: the programs and the documents as text at its
# top, nothing else; unpacked, the programs run.
check_zip() {
  local zip version top failed=0 status started=$SECONDS
  zip=$(scripts/package.sh zip)
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-mingw/CMakeCache.txt)
  top=quorl-$version-win64
  zip_fail() {
    echo "test-windows: $*" >&2
    failed=1
  }
  [[ $(basename "$zip") == "$top.zip" ]] || zip_fail "the zip is named $(basename "$zip"), not $top.zip"

  local expected=("$top/LICENSE.txt" "$top/README.txt" "$top/RUNNING.txt" "$top/quorl.exe")
  [[ -f build-mingw/quorl-report.exe ]] && expected+=("$top/quorl-report.exe")
  expected+=("$top/quorl-service.exe")
  local listed
  listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
  [[ $listed == "$(printf '%s\n' "${expected[@]}" | sort)" ]] ||
    zip_fail "the zip holds: $(echo $listed), wanted: ${expected[*]}"

  local dir=$root/build-mingw/zip-check
  rm -rf "$dir"
  unzip -q "$zip" -d "$dir"
  # The documents as text for Notepad: CRLF line ends, the same words.
  for pair in README.txt:README.md LICENSE.txt:LICENSE RUNNING.txt:docs/RUNNING.md; do
    local text=$dir/$top/${pair%%:*} source=${pair#*:}
    [[ -f $text ]] || continue
    [[ $(grep -c $'\r$' "$text") -eq $(wc -l <"$text") ]] || zip_fail "${pair%%:*} has a line without CRLF"
    tr -d '\r' <"$text" | cmp -s - "$source" || zip_fail "${pair%%:*} is not $source"
  done

  status=0
  timeout 60 wine "$dir/$top/quorl.exe" -h >"$dir/out" 2>"$dir/err" || status=$?
  [[ $status -eq 2 ]] || zip_fail "quorl.exe -h ended with status $status, not 2"
  [[ $(head -1 "$dir/err") == "Usage of "*"quorl.exe:" ]] || zip_fail "quorl.exe -h: $(head -1 "$dir/err")"
  # After its first line, the listing is the same on every platform.
  tail -n +2 "$dir/err" | cmp -s - tests/common/usage_listing.txt || zip_fail "quorl.exe -h printed: $(cat "$dir/err")"
  if [[ -f $dir/$top/quorl-report.exe ]]; then
    status=0
    timeout 60 wine "$dir/$top/quorl-report.exe" --help >"$dir/out" 2>&1 || status=$?
    [[ $status -eq 0 ]] || zip_fail "quorl-report.exe --help ended with status $status, not 0"
    grep -q 'quorl-report' "$dir/out" || zip_fail "quorl-report.exe --help printed: $(cat "$dir/out")"
    grep -q "$version" <(timeout 60 wine "$dir/$top/quorl-report.exe" --version 2>&1) ||
      zip_fail "quorl-report.exe --version does not say $version"
  fi
  if ((failed)); then
    exit 1
  fi
  echo "test-windows: $(basename "$zip"): ${#expected[@]} files, the programs run ($((SECONDS - started)) s)" >&2
}

echo "=== mingw: the zip (Wine)" >&2
check_zip
