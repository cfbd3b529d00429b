# Sourced by the CI scripts: `timed COMMAND...` runs the command and prints its
# wall time and the CPU time (user+sys) of the processes it ran, which is the
# steadier figure on a machine that others share, and the script's total.

children_cpu_ms() {  # user+sys of this shell's finished children so far, in ms
  awk -v tick="$(getconf CLK_TCK)" '{ printf "%d\n", ($16 + $17) * 1000 / tick }' /proc/$$/stat
}

timed() {
  local started=$SECONDS cpu_started cpu
  cpu_started=$(children_cpu_ms)
  "$@"
  cpu=$((($(children_cpu_ms) - cpu_started) / 1000))
  echo "=== $*: $((SECONDS - started)) s, CPU $cpu s (total ${SECONDS} s)" >&2
}
