#!/usr/bin/env bash
# The demo script's options, as a table of short runs on the programs of a
# build folder: what each prints, where, with which status, and which files it
# leaves. The runs that start the bus last 2 s each.
#   demo_options_test.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A build folder of its own, so the default log file lands in the scratch folder.
mkdir "$work/build"
ln -s "$(cd "$1" && pwd)/quorl" "$(cd "$1" && pwd)/bussim" "$work/build/"

failures=0
# run NAME STATUS ARGS... -- CHECK...: runs the demo (from $work, without
# building) and checks its status and each CHECK, written WHERE:PATTERN (an
# extended regex that some line must match) or WHERE:!PATTERN (that no line
# may match). WHERE is out or err (the demo's streams) or a file path.
run() {
  local name=$1 want=$2 status=0 check where pattern lines
  shift 2
  local args=()
  while [[ $1 != -- ]]; do args+=("$1"); shift; done
  shift
  (cd "$work" && "$root/scripts/demo.sh" --no-build "${args[@]}") >"$work/out" 2>"$work/err" || status=$?
  local problems=()
  [[ $status -eq $want ]] || problems+=("status $status, wanted $want")
  for check in "$@"; do
    where=${check%%:*} pattern=${check#*:}
    case "$where" in
      out | err) lines=$work/$where ;;
      *) lines=$where ;;
    esac
    if [[ ! -f $lines ]]; then
      problems+=("no file $lines")
    elif [[ $pattern == !* ]]; then
      ! grep -Eq -- "${pattern#!}" "$lines" || problems+=("$where has a line matching '${pattern#!}'")
    else
      grep -Eq -- "$pattern" "$lines" || problems+=("$where has no line matching '$pattern'")
    fi
  done
  if [[ ${#problems[@]} -gt 0 ]]; then
    failures=$((failures + 1))
    echo "FAIL $name: demo.sh ${args[*]}" >&2
    printf '  %s\n' "${problems[@]}" >&2
    sed 's/^/  out| /' "$work/out" >&2
    sed 's/^/  err| /' "$work/err" >&2
  else
    echo "ok   $name" >&2
  fi
}

b=$work/build
usage='^usage: scripts/demo\.sh \[SECONDS\] \[options\] \[-- BUSSIM-OPTIONS\.\.\.\]$'
stamp='^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} '

#   name                  status  arguments                                   checks
run "-h"                     0    -h                                       -- "out:$usage" "out:--sim-log FILE" "err:!."
run "--help"                 0    --help                                   -- "out:$usage" "err:!."
run "unknown option"         2    --bogus                                  -- "err:^demo: unknown argument: --bogus$" "err:$usage" "out:!."
run "value missing"          2    --build-dir "$b" --sim-log               -- "err:^demo: --sim-log needs a value$" "err:$usage"
run "duration not whole"     2    --duration 1.5                           -- "err:^demo: the duration is whole seconds: 1\.5$" "err:$usage"
run "nothing built"          1    --build-dir "$work/none" 1               -- "err:^demo: $work/none/quorl is not built$"
# The simulator's log in a file named once; quorl's log on the console and in
# its own file, without the simulator's lines; the command that follows it
# live once quorl runs, and the report command at the end.
run "--sim-log and --log"    0    --build-dir "$b" --sim-log bus.log --log quorl.log 2 \
  -- "err:its log is in $work/bus\.log\.$" "$work/bus.log:port opened$" \
     "err:${stamp}OpenCom:OK:&\{" "$work/quorl.log:${stamp}OpenCom:OK:&\{" "$work/quorl.log:!bus" \
     "err:^demo: quorl's log is in $work/quorl\.log; to turn it into a report:$" \
     "err:quorl-report $work/quorl\.log -o report\.html$" "err:!bus\|" \
     "err:^demo: to watch its figures as they change, in another terminal:$" \
     "err:^  $b/quorl-report --follow $work/quorl\.log$"
# By default quorl's log is kept in the build folder and the simulator's lines are marked.
run "default log"            0    --build-dir "$b" --duration 2            -- \
     "$b/demo-quorl.log:${stamp}OpenCom:OK:&\{" "err:^bus\| .*port opened$" \
     "err:quorl-report $b/demo-quorl\.log -o report\.html$"

if ((failures)); then
  echo "demo options: $failures case(s) failed" >&2
  exit 1
fi
echo "demo options: all cases passed" >&2
