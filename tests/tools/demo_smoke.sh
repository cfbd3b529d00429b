#!/usr/bin/env bash
# Runs the demo unattended with the second master's schedule compressed, and
# checks from the console output that quorl collected replies, found the
# conflict, saw it end and then polled again; and that neither program stayed behind.
#   demo_smoke.sh BUILD_DIR [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$1
seconds=${2:-30}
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
echo "demo smoke: replies, conflict found and cleared, polling resumed ($seconds s run)"
