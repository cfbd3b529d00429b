#!/usr/bin/env bash
# The command of quorl-metrics@.service as systemd hands it to sh (lines
# joined, %i the instance, $$ a dollar), run with journalctl and quorl-report
# replaced by stand-ins that show what they were given: the instance's journal
# from the boot's start goes to quorl-report --follow, with the options that
# the instance's file asks for, each value one argument; with neither, status
# 2 and the reason.
#   metrics_unit_command.sh UNIT-TEMPLATE
set -euo pipefail
template=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "metrics_unit_command: $*" >&2
  failed=1
}

cat >"$work/journalctl" <<'STANDIN'
#!/bin/sh
echo "journalctl $*"
STANDIN
cat >"$work/quorl-report" <<'STANDIN'
#!/bin/sh
for arg in "$@"; do echo "arg: $arg"; done
sed 's/^/input: /'
STANDIN
chmod +x "$work/journalctl" "$work/quorl-report"

script=$(sed -n '/^ExecStart=/,/[^\\]$/p' "$template" | sed 's/\\$//' | tr '\n' ' ')
script=${script#"ExecStart=/bin/sh -c '"}
script=${script%"' "}
script=${script//'$$'/'$'}
script=${script//'%i'/ttyS0}
script=${script//'@QUORL_INSTALLED_REPORT@'/$work/quorl-report}

run() {
  env -i PATH="$work:/usr/bin:/bin" "$@" sh -c "$script" >"$work/out" 2>"$work/err"
}
input="input: journalctl -b -n all -f -o cat -u quorl@ttyS0"

run METRICS_ADDRESS=127.0.0.1:9480 || fail "an address: status $?: $(cat "$work/err")"
printf 'arg: %s\n' --follow - --bus ttyS0 --metrics 127.0.0.1:9480 >"$work/want"
echo "$input" >>"$work/want"
cmp -s "$work/out" "$work/want" || fail "an address: $(cat "$work/out")"

run METRICS_FILE="/srv/bus metrics/quorl-ttyS0.prom" METRICS_ADDRESS=0.0.0.0:9480 ||
  fail "both: status $?: $(cat "$work/err")"
printf 'arg: %s\n' --follow - --bus ttyS0 --metrics 0.0.0.0:9480 \
  --metrics-file "/srv/bus metrics/quorl-ttyS0.prom" >"$work/want"
echo "$input" >>"$work/want"
cmp -s "$work/out" "$work/want" || fail "both: $(cat "$work/out")"

status=0
run METRICS_ADDRESS= || status=$?
[[ $status -eq 2 ]] || fail "neither: status $status, not 2"
[[ ! -s $work/out ]] || fail "neither: quorl-report ran: $(cat "$work/out")"
grep -q 'set METRICS_ADDRESS or METRICS_FILE in /etc/quorl/metrics-ttyS0.conf' "$work/err" ||
  fail "neither: $(cat "$work/err")"

((failed == 0)) && echo "metrics_unit_command: passed"
exit "$failed"
