// Logs one line through the process logger and ends; stderr_win32_test reads
// its standard error.
#include "tests/support/log_line_child.h"
#include "support/log.h"

int main() {
  support::Log(kChildLogMessage);
  return 0;
}
