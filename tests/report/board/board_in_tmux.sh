#!/usr/bin/env bash
# The live board as a technician sees it: `quorl-report --follow` runs in a
# tmux pane of 80x24 on a log that grows (polls, a conflict found, then over),
# the screen is read back with capture-pane, the window is made wider, Ctrl-Z
# and fg stop and continue it, and Ctrl-C (and SIGTERM, SIGHUP, SIGQUIT) must
# leave the shell as it was: the prompt, no alternate screen, the cursor shown,
# lines wrapping again. Ctrl-Z stops it while it still reads a large log.
# Each expectation is waited for with a generous deadline, so a loaded
# machine only makes it slower.
#   board_in_tmux.sh QUORL-REPORT
set -euo pipefail
report=$1
if ! command -v tmux >/dev/null; then
  echo "board_in_tmux: tmux is not installed (scripts/deps.sh test installs it)" >&2
  exit 1
fi
export LC_ALL=C.UTF-8
work=$(mktemp -d)
socket="board-test-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

log="$work/总线日志.log"  # a name in wide characters, as Windows technicians name files
screen="$work/screen.txt"

# Log lines stamped now, as quorl writes them.
write_log() {
  local stamp line
  stamp=$(date '+%Y/%m/%d %H:%M:%S')
  for line in "$@"; do printf '%s %s\n' "$stamp" "$line"; done >>"$log"
}
# Two polls, each after its tick. The second is counted once its reply
# window has passed: at the next tick, or when the log has been quiet 2 s.
polls() {
  local tick
  tick="FixRead: $(date -u '+%Y-%m-%dT%H:%M:%S').5Z 100ms"
  write_log "$tick" "Rc:Cmd: 170140" "FixRead:SendOk: 6 01400000000c" \
    "Rc:O:0140=014012000103ef03f203ff040c0419041c042904366a7f" \
    "$tick" "Rc:Cmd: 170240" "FixRead:SendOk: 6 024000000048" \
    "Rc:O:0240=024012000107d707da07e707f4080108040811081e25cc"
}

fail() {
  echo "board_in_tmux: $1; the screen:" >&2
  cat "$screen" >&2
  exit 1
}
# Waits up to 20 s for the screen to show `text` (await) or a line that
# matches a pattern (await_match).
await_grep() {
  local deadline=$((SECONDS + 20))
  while ((SECONDS < deadline)); do
    tm capture-pane -p >"$screen"
    grep -q "$1" -- "$2" "$screen" && return 0
    sleep 0.1
  done
  fail "no \"$2\" after 20 s ($3)"
}
await() { await_grep -F "$1" "$2"; }
await_match() { await_grep -E "$1" "$2"; }
pane() { tm display -p "#{$1}"; }

write_log "OpenCom:OK:&{/dev/ttyUSB0 9600 5ms}"
polls
tm new-session -d -x 80 -y 24 "env PS1='$ ' bash --norc --noprofile"
tm send-keys "'$report' --follow '$log'" Enter
await "quorl        polling" "the board after catching up"
await "总线日志.log" "the log's name in wide characters"
title=$(head -n 1 "$screen")
[[ $title == *" last line "* && $(printf '%s' "$title" | wc -L) == 80 ]] ||
  fail "the title is not the pane's width with the last line's time at its end"
[[ $(pane alternate_on) == 1 ]] || fail "the board is not on the alternate screen"
[[ $(pane cursor_flag) == 0 ]] || fail "the cursor is shown on the board"
await_match '^     2  ..:..:..  ' "device 2's poll closed with the log quiet"
while IFS= read -r line; do
  (($(printf '%s' "$line" | wc -L) <= 80)) || fail "a line wider than the pane: $line"
done <"$screen"

write_log "串口多主机并发冲突"
await "PAUSED: another master is on the bus, since" "a conflict found"
await "conflicts    UNDER WAY since" "the conflict's row"

tm resize-window -x 100 -y 30
await "polls sent" "the wide columns after a resize"
[[ $(pane pane_width) == 100 ]] || fail "the pane is not 100 columns wide"
tm capture-pane -p >"$screen"
grep -q 'last line [0-9-]*T[0-9:]*$' "$screen" || fail "the title does not reach the right edge"

# Ctrl-Z gives the shell its screen; fg brings the board back.
tm send-keys C-z
await "Stopped" "the job stopped by Ctrl-Z"
[[ $(pane alternate_on) == 0 && $(pane cursor_flag) == 1 ]] ||
  fail "the terminal is not given back while the job is stopped"
tm send-keys "fg" Enter
await "conflicts    UNDER WAY since" "the board again after fg"
[[ $(pane alternate_on) == 1 ]] || fail "the board is not on the alternate screen after fg"

write_log "冲突解除"
polls
await "conflicts    none under way; 1 in all" "the conflict over"
await "quorl        polling" "polling again"

tm send-keys C-c
tm send-keys "echo follow-ended=\$?" Enter
await "follow-ended=0" "the end by Ctrl-C, with status 0"
[[ $(pane alternate_on) == 0 ]] || fail "the alternate screen is still on"
[[ $(pane cursor_flag) == 1 ]] || fail "the cursor is still hidden"
[[ $(pane wrap_flag) == 1 ]] || fail "lines no longer wrap"
grep -qF -- "--follow" "$screen" || fail "the shell's screen is not back (the command line is gone)"
grep -q "^\\$ *$" "$screen" || fail "no prompt after the end"

# SIGTERM (a service manager, `kill`) ends it the same way, and so do SIGHUP
# (the terminal's window closed) and SIGQUIT (Ctrl-\).
cat >"$work/follow.sh" <<END
echo \$\$ >"$work/pid"
exec "$report" --follow "\$1"
END
for signal in TERM HUP QUIT; do
  tm send-keys "clear; bash '$work/follow.sh' '$log'; echo $signal-ended=\$?" Enter
  await "quorl        polling" "the board again"
  kill -"$signal" "$(cat "$work/pid")"
  await "$signal-ended=0" "the end by SIG$signal, with status 0"
  [[ $(pane alternate_on) == 0 && $(pane cursor_flag) == 1 && $(pane wrap_flag) == 1 ]] ||
    fail "the terminal is not given back after SIG$signal"
done

# Ctrl-Z while a large log is still being read stops it there, not once all of
# it is read. The log is sparse: a gigabyte of NUL bytes that takes no room
# and seconds to read.
big="$work/big.log"
truncate -s 1G "$big"
tm send-keys "clear" Enter "bash '$work/follow.sh' '$big'" Enter
await "quorl-report: reading" "the progress of reading the large log"
tm send-keys C-z
await "Stopped" "the job stopped by Ctrl-Z while reading"
position=-1
for fd in /proc/"$(cat "$work/pid")"/fd/*; do
  if [[ $(readlink "$fd") == "$big" ]]; then
    position=$(awk '/^pos:/ {print $2}' "/proc/$(cat "$work/pid")/fdinfo/${fd##*/}")
  fi
done
((position >= 0 && position < $(stat -c %s "$big"))) ||
  fail "stopped at $position of the large log: not while reading it"
tm send-keys "fg" Enter
# Ctrl-C goes to the terminal's foreground job: the follower's, once fg made it so.
deadline=$((SECONDS + 20))
while :; do
  read -r state _ group _ _ foreground _ <<<"$(sed 's/^.*) //' "/proc/$(cat "$work/pid")/stat")"
  [[ $state != T && $group == "$foreground" ]] && break
  ((SECONDS < deadline)) || fail "the follower is not continued in the foreground by fg"
  sleep 0.1
done
tm send-keys C-c
tm send-keys "echo big-ended=\$?" Enter
await "big-ended=0" "the end by Ctrl-C while reading, with status 0"
echo "board_in_tmux: the board followed a conflict, a resize and Ctrl-Z with fg;" \
  "Ctrl-C, SIGTERM, SIGHUP and SIGQUIT gave the terminal back; Ctrl-Z stopped it while reading"
