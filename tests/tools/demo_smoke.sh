#!/usr/bin/env bash
# Runs the demo unattended with the second master's schedule compressed, and
# checks from the console output that quorl collected replies, found the
# conflict, saw it end and then polled again; that neither program stayed
# behind; and, given quorl-report, that the report knows every line of quorl's log.
#   demo_smoke.sh BUILD_DIR [SECONDS [QUORL_REPORT]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$1
seconds=${2:-30}
report=${3:-}
out=$(mktemp)
trap 'rm -f "$out" "$out.quorl"' EXIT

fail() {
  cat "$out"
  echo "demo smoke: $*" >&2
  exit 1
}

# Bursts at about 6 s and 20 s, each over well within the run.
"$root/scripts/demo.sh" --no-build --build-dir "$build_dir" --duration "$seconds" --log "$out.quorl" \
  -- --master2-start 6s --master2-period 14s --master2-burst 3s >"$out" 2>&1 ||
  fail "the demo ended with status $?"

# The order that matters: a reply, the conflict found, the conflict over, a poll after it.
awk '
  /Rc:O:/ && !reply { reply = NR }
  /串口多主机并发冲突/ && !found { found = NR }
  /冲突解除/ && found && !cleared { cleared = NR }
  /FixRead:SendOk:/ && cleared && !resumed { resumed = NR }
  END {
    if (!reply) { print "no reply line (Rc:O:)"; exit 1 }
    if (!found) { print "no conflict found (串口多主机并发冲突)"; exit 1 }
    if (!cleared) { print "the conflict never ended (冲突解除)"; exit 1 }
    if (!resumed) { print "no poll after the conflict ended"; exit 1 }
  }' "$out" >"$out.why" || { why=$(cat "$out.why"); rm -f "$out.why"; fail "$why"; }
rm -f "$out.why"

# Both programs are gone once the demo has ended.
for program in "bus simulator" quorl; do
  pid=$(sed -n "s/^demo: $program (pid \([0-9]*\)).*/\1/p" "$out")
  [[ -n "$pid" ]] || fail "the demo named no pid for $program"
  ! kill -0 "$pid" 2>/dev/null || fail "$program (pid $pid) is still running"
done
# The report reads the very log quorl wrote: a line it does not know would be
# counted as "not a quorl log line".
if [[ -n "$report" ]]; then
  json=$("$report" --json "$out.quorl") || fail "quorl-report could not read quorl's log"
  grep -q '"lines": [1-9]' <<<"$json" || fail "quorl-report found no lines in quorl's log"
  if ! grep -q '"other_lines": 0,' <<<"$json"; then
    cp "$out.quorl" "$build_dir/demo-smoke-quorl.log"
    fail "quorl-report does not know every line of quorl's log ($(grep -m1 '"other_lines"' <<<"$json")); the log is in $build_dir/demo-smoke-quorl.log"
  fi
fi
echo "demo smoke: replies, conflict found and cleared, polling resumed${report:+, every line known to the report} ($seconds s run)"
