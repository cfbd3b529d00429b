#!/usr/bin/env bash
# Runs quorl against the bus simulator: devices 1 and 2 and a second master
# that sends bursts of the same commands. Within about a minute the console
# shows polls and replies, a conflict found, polling paused, the conflict over
# and polling resumed with the frame that was due. See usage below.
set -euo pipefail
start_dir=$PWD
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
usage: scripts/demo.sh [SECONDS] [options] [-- BUSSIM-OPTIONS...]
Runs quorl against the bus simulator (devices 1 and 2, and a second master
that sends bursts of the same commands) until Ctrl-C, or for SECONDS.

  SECONDS, --duration SECONDS  stop by itself after SECONDS (whole seconds)
  --log FILE       keep quorl's log in FILE as well as showing it
                   (default: demo-quorl.log in the build folder)
  --sim-log FILE   the simulator's log goes to FILE instead of the console
  --build-dir DIR  the build folder (default: build)
  --no-build       run what the build folder holds; build nothing
  -h, --help       show this text

Options after -- go to the simulator (see build/bussim --help), for example
  scripts/demo.sh 60 -- --master2-start 5s --noise 300ms
EOF
}
bad_usage() {
  echo "demo: $*" >&2
  usage >&2
  exit 2
}
# Names on the command line are taken from where the demo was started.
absolute() { if [[ $1 == /* ]]; then echo "$1"; else echo "$start_dir/$1"; fi; }

duration=""
build=1
build_dir=$PWD/build
quorl_log=""
sim_log=""
sim_args=(--master2)
while [[ $# -gt 0 ]]; do
  case "$1" in
    --duration | --log | --sim-log | --build-dir)
      [[ $# -ge 2 ]] || bad_usage "$1 needs a value"
      case "$1" in
        --duration) duration=$2 ;;
        --log) quorl_log=$(absolute "$2") ;;
        --sim-log) sim_log=$(absolute "$2") ;;
        --build-dir) build_dir=$(absolute "$2") ;;
      esac
      shift 2 ;;
    --duration=*) duration=${1#*=}; shift ;;
    --no-build) build=0; shift ;;
    --) shift; sim_args+=("$@"); break ;;
    -h | --help) usage; exit 0 ;;
    *[!0-9]* | "") bad_usage "unknown argument: $1" ;;
    *) duration=$1; shift ;;
  esac
done
[[ -z "$duration" || "$duration" =~ ^[0-9]+$ ]] || bad_usage "the duration is whole seconds: $duration"
quorl_log=${quorl_log:-$build_dir/demo-quorl.log}

if [[ $build -eq 1 ]]; then
  scripts/deps.sh build
  cmake --preset default >/dev/null
  # Only what the demo runs: the tests take far longer to build.
  cmake --build --preset default -j"$(nproc)" --target quorl bussim
fi
for program in quorl bussim; do
  [[ -x "$build_dir/$program" ]] || { echo "demo: $build_dir/$program is not built" >&2; exit 1; }
done
: 2>/dev/null >"$quorl_log" || { echo "demo: cannot write quorl's log to $quorl_log" >&2; exit 1; }

work=$(mktemp -d)
sim_pid="" quorl_pid="" prefix_pid="" tee_pid=""
end_process() {
  [[ -n "$1" ]] || return 0
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
# The demo builds only what it runs.
build_report_hint() {
  [[ -x "$build_dir/quorl-report" ]] || echo "  cmake --build $build_dir --target quorl-report" >&2
}
follow_hint() {
  echo "demo: to watch its figures as they change, in another terminal:" >&2
  build_report_hint
  echo "  $build_dir/quorl-report --follow $quorl_log" >&2
}
report_hint() {
  [[ -s "$quorl_log" ]] || return 0
  echo "demo: quorl's log is in $quorl_log; to turn it into a report:" >&2
  build_report_hint
  echo "  $build_dir/quorl-report $quorl_log -o report.html" >&2
  echo "  $build_dir/quorl-report --follow $quorl_log    # to watch the next run live" >&2
}
stop() {
  trap - EXIT INT TERM
  # quorl first, so it does not log the port vanishing under it.
  end_process "$quorl_pid"
  end_process "$sim_pid"
  # The readers end with the output they copy.
  for reader in "$tee_pid" "$prefix_pid"; do
    if [[ -n "$reader" ]]; then wait "$reader" 2>/dev/null || true; fi
  done
  rm -rf "$work"
  echo "demo: stopped" >&2
  report_hint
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
  where_sim_logs='its log lines are marked "bus|"'
else
  where_sim_logs="its log is in $sim_log"
fi
exec {sim_out}<&-

echo "demo: bus simulator (pid $sim_pid) on $port, devices 1 and 2 and a second master" \
  "in bursts; $where_sim_logs." >&2
# quorl's log goes to the console and into its file.
mkfifo "$work/quorl-log"
tee "$quorl_log" <"$work/quorl-log" >&2 &
tee_pid=$!
"$build_dir/quorl" -com "$port" 2>"$work/quorl-log" &
quorl_pid=$!
echo "demo: quorl (pid $quorl_pid) logs below and into $quorl_log." \
  "${duration:+Runs for $duration s; }Ctrl-C stops." >&2
follow_hint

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
