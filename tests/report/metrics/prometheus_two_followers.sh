#!/usr/bin/env bash
# One real Prometheus server scraping two followers of two logs: the figures
# read back through its HTTP API are the one-shot report's, each under its
# own bus label; both targets are up and the alert rules load.
#   prometheus_two_followers.sh QUORL-REPORT FIXTURES-FOLDER ALERT-RULES
set -euo pipefail
report=$1
fixtures=$2
rules=$3
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "prometheus_two_followers: $*" >&2
  for log in "$work"/*.err; do echo "--- $log" >&2 && tail -5 "$log" >&2; done
  exit 1
}

# A loopback port no one listens on now, not one another test took a moment ago.
taken=" "
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    [[ $taken == *" $port "* ]] && continue
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      taken+="$port "
      echo "$port"
      return
    fi
  done
}

# The count of lines the one-shot report gives for a log.
lines_of() { "$report" --json "$1" | sed -n 's/^  "lines": \([0-9]*\),$/\1/p'; }

# An instant query; its result as "bus=value" pairs, one a line.
query() {
  curl -sf --get --data-urlencode "query=$1" "http://127.0.0.1:$server/api/v1/query" |
    grep -o '"bus":"[^"]*"},"value":\[[0-9.]*,"[^"]*"' |
    sed 's/^"bus":"\([^"]*\)"},"value":\[[0-9.]*,"\([^"]*\)"$/\1=\2/' | sort
}

logs=(conflicts_restart port_away_back)
targets=()
for bus in "${logs[@]}"; do
  port=$(free_port)
  "$report" --follow --metrics "127.0.0.1:$port" "$fixtures/$bus.log" >/dev/null 2>"$work/$bus.err" &
  pids+=($!)
  targets+=("'127.0.0.1:$port'")
done
server=$(free_port)
cat >"$work/prometheus.yml" <<CONFIG
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files: ['$rules']
scrape_configs:
  - job_name: quorl
    static_configs:
      - targets: [$(IFS=, && echo "${targets[*]}")]
CONFIG
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
  --web.listen-address="127.0.0.1:$server" >/dev/null 2>"$work/prometheus.err" &
pids+=($!)

want=$(for bus in "${logs[@]}"; do echo "$bus=$(lines_of "$fixtures/$bus.log")"; done | sort)
got=""
for _ in $(seq 1 300); do
  got=$(query 'sum by (bus) (quorl_log_lines_total)' 2>/dev/null || true)
  [[ $got == "$want" ]] && break
  sleep 0.1
done
[[ $got == "$want" ]] || fail "lines by bus: want $(echo $want), got $(echo $got)"

up=$(curl -sf --get --data-urlencode 'query=sum(up{job="quorl"})' \
  "http://127.0.0.1:$server/api/v1/query" | grep -o '"value":\[[0-9.]*,"[0-9]*"' | sed 's/.*,"//; s/"$//')
[[ $up == 2 ]] || fail "targets up: $up, not 2"
want=$(for bus in "${logs[@]}"; do
  echo "$bus=$("$report" --json "$fixtures/$bus.log" | sed -n 's/^  "reattaches": \([0-9]*\),$/\1/p')"
done | sort)
got=$(query 'sum by (bus) (quorl_port_back_total)' || true)
[[ $got == "$want" ]] || fail "port back by bus: want $(echo $want), got $(echo $got)"

rules_state=$(curl -sf "http://127.0.0.1:$server/api/v1/rules")
[[ $rules_state == *'"type":"alerting"'* && $rules_state != *'"health":"err"'* ]] ||
  fail "the alert rules did not load: $rules_state"
echo "prometheus_two_followers: two buses read back through Prometheus"
