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

# A fresh profile, and nothing that reaches out or updates itself.
timeout 90 "$browser" --headless --no-sandbox --disable-gpu --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" --enable-logging=stderr --v=0 \
  --dump-dom "file://$work/report.html" >"$work/dom.html" 2>"$work/browser.log"

failed=0
fail() {
  echo "page_in_chromium: $1" >&2
  failed=1
}
if grep -q ':CONSOLE' "$work/browser.log"; then
  fail "the page wrote to the console:"
  grep ':CONSOLE' "$work/browser.log" >&2
fi
grep -q 'data-ready="1"' "$work/dom.html" || fail "the page's script did not run to its end"
grep -q '<svg id="timeline-svg"' "$work/dom.html" || fail "no timeline"
[[ $(grep -o '<rect ' "$work/dom.html" | wc -l) -ge 50 ]] || fail "the timeline has hardly any marks"
grep -q 'class="conflict"' "$work/dom.html" || fail "no conflict on the timeline"
grep -q 'class="away"' "$work/dom.html" || fail "the port away is not on the timeline"
for table in events devices outages commands conflicts read-errors; do
  grep -q "<section id=\"$table\"><h2>[^<]*</h2><table>" "$work/dom.html" || fail "no table $table"
done
grep -q '<title>2026-12-16T07:2' "$work/dom.html" || fail "marks have no time to show on hover"
if ((failed)); then
  exit 1
fi
echo "page_in_chromium: the page rendered with its timeline and tables, no console message"
