#!/usr/bin/env bash
# The report's page loaded in headless Chromium as a user would open it: it
# must render with no message on the console, and the timeline and the tables
# must be in the page the browser built.
#   page_in_chromium.sh QUORL-REPORT FIXTURES-FOLDER
set -euo pipefail
report=$1 fixtures=$2
browser=$(command -v chromium || true)
if [[ -z $browser ]]; then
  echo "page_in_chromium: chromium is not installed (scripts/deps.sh test installs it)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The fixture logs follow each other in time: together they are one log with
# restarts, conflicts, a silent device, late replies and the port away and back.
cat "$fixtures"/conflicts_restart.log "$fixtures"/silent_short.log \
  "$fixtures"/late_replies.log "$fixtures"/port_away_back.log >"$work/week.log"
"$report" -o "$work/report.html" "$work/week.log" >/dev/null
# Replies that failed their checksum, one log of each cause, a minute apart.
cat "$fixtures"/collision_demo.log "$fixtures"/shift_and_noise.log >"$work/bad.log"
"$report" -o "$work/bad.html" "$work/bad.log" >/dev/null

# The page as the browser built it, in NAME.dom; its messages in NAME.log.
# A fresh profile, and nothing that reaches out or updates itself.
load() {
  timeout 90 "$browser" --headless --no-sandbox --disable-gpu --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/profile" --enable-logging=stderr --v=0 \
    --dump-dom "file://$work/$1.html" >"$work/$1.dom" 2>"$work/$1.log"
}
load report
load bad

failed=0
fail() {
  echo "page_in_chromium: $1" >&2
  failed=1
}
if grep -q ':CONSOLE' "$work/report.log" "$work/bad.log"; then
  fail "the page wrote to the console:"
  grep ':CONSOLE' "$work/report.log" "$work/bad.log" >&2
fi
grep -q 'data-ready="1"' "$work/report.dom" || fail "the page's script did not run to its end"
grep -q '<svg id="timeline-svg"' "$work/report.dom" || fail "no timeline"
[[ $(grep -o '<rect ' "$work/report.dom" | wc -l) -ge 50 ]] || fail "the timeline has hardly any marks"
grep -q 'class="conflict"' "$work/report.dom" || fail "no conflict on the timeline"
grep -q 'class="away"' "$work/report.dom" || fail "the port away is not on the timeline"
for table in events devices outages commands conflicts read-errors; do
  grep -q "<section id=\"$table\"><h2>[^<]*</h2><table>" "$work/report.dom" || fail "no table $table"
done
grep -q '<title>2026-12-16T07:2' "$work/report.dom" || fail "marks have no time to show on hover"
for cause in shifted collision noise; do
  grep -q "<rect class=\"bad-$cause\"" "$work/bad.dom" || fail "no bad reply ($cause) on a lane"
done
if ((failed)); then
  exit 1
fi
echo "page_in_chromium: the page rendered with its timeline and tables, no console message"
