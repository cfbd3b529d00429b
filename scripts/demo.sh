#!/usr/bin/env bash
# Runs quorl against the bus simulator: devices 1 and 2 and a second master
# that sends bursts of the same commands. Within about a minute the console
# shows polls and replies, a conflict found, polling paused, the conflict over
# and polling resumed with the frame that was due.
#
#   scripts/demo.sh [SECONDS | --duration SECONDS] [--no-build] [--build-dir DIR]
#                   [--sim-log FILE] [-- BUSSIM-OPTIONS...]
#
# Without a duration it runs until Ctrl-C. quorl's log goes to standard error
# as it is; the simulator's lines are interleaved, marked "bus|", or go to FILE
# with --sim-log. Options after "--" go to bussim after the demo's own
# (see build/bussim --help), e.g. -- --master2-start 5s --master2-period 15s.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  sed -n '7,8p' "$0" | sed 's/^# *//;s/^/usage: /' >&2
  exit 2
}

duration=""
build=1
build_dir=build
sim_log=""
sim_args=(--master2)
while [[ $# -gt 0 ]]; do
  case "$1" in
    --duration) [[ $# -ge 2 ]] || usage; duration=$2; shift 2 ;;
    --duration=*) duration=${1#*=}; shift ;;
    --no-build) build=0; shift ;;
    --build-dir) [[ $# -ge 2 ]] || usage; build_dir=$2; shift 2 ;;
    --sim-log) [[ $# -ge 2 ]] || usage; sim_log=$2; shift 2 ;;
    --) shift; sim_args+=("$@"); break ;;
    -h | --help) usage ;;
    *[!0-9]* | "") echo "demo: unknown argument: $1" >&2; usage ;;
    *) duration=$1; shift ;;
  esac
done
[[ -z "$duration" || "$duration" =~ ^[0-9]+$ ]] || { echo "demo: the duration is whole seconds" >&2; exit 2; }

if [[ $build -eq 1 ]]; then
  scripts/deps.sh build
  cmake --preset default >/dev/null
  cmake --build --preset default -j"$(nproc)"
fi
for program in quorl bussim; do
  [[ -x "$build_dir/$program" ]] || { echo "demo: $build_dir/$program is not built" >&2; exit 1; }
done

sim_pid="" quorl_pid="" prefix_pid=""
end_process() {
  [[ -n "$1" ]] || return 0
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
stop() {
  trap - EXIT INT TERM
  # quorl first, so it does not log the port vanishing under it.
  end_process "$quorl_pid"
  end_process "$sim_pid"
  # The prefixing reader ends with the simulator's output.
  if [[ -n "$prefix_pid" ]]; then wait "$prefix_pid" 2>/dev/null || true; fi
  echo "demo: stopped" >&2
}
trap stop EXIT
trap 'exit 0' INT   # Ctrl-C is the ordinary end of the demo
trap 'exit 143' TERM

# The simulator's first line is the port; the rest of its output is its log.
if [[ -n "$sim_log" ]]; then
  exec {sim_out}< <(exec "$build_dir/bussim" "${sim_args[@]}" --log "$sim_log")
else
  exec {sim_out}< <(exec "$build_dir/bussim" "${sim_args[@]}")
fi
sim_pid=$!
if ! read -r -t 20 -u "$sim_out" port || [[ -z "$port" ]]; then
  echo "demo: bussim did not start" >&2
  exit 1
fi
if [[ -z "$sim_log" ]]; then
  sed -u 's/^/bus| /' <&"$sim_out" >&2 &
  prefix_pid=$!
fi
exec {sim_out}<&-

echo "demo: bus simulator (pid $sim_pid) on $port, devices 1 and 2 and a second master" \
  "in bursts; its log ${sim_log:+is in $sim_log}${sim_log:-lines are marked \"bus|\"}." >&2
"$build_dir/quorl" -com "$port" &
quorl_pid=$!
echo "demo: quorl (pid $quorl_pid) logs below. ${duration:+Runs for $duration s; }Ctrl-C stops." >&2

start=$SECONDS
while kill -0 "$quorl_pid" 2>/dev/null; do
  if [[ -n "$duration" ]] && ((SECONDS - start >= duration)); then
    exit 0
  fi
  sleep 0.2 &
  wait $! || true
done
status=0
wait "$quorl_pid" || status=$?
quorl_pid=""
echo "demo: quorl ended by itself with status $status" >&2
exit 1
