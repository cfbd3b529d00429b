#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/common/log_capture.h"

namespace fuzzcheck {

// A property that failed is a crash for the fuzzer, with the reason on stderr.
inline void Check(bool ok, std::string_view what = "property") {
  if (ok)
    return;
  std::fprintf(stderr, "check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// The messages logged since the last call (the capture takes the process
// logger's lines instead of standard error); each line must have had the
// logger's shape: the stamp, the message and one line break.
inline std::vector<std::string> TakeLogged(fixtures::LogCapture& log) {
  Check(log.MalformedLines() == 0, "log line shape");
  return log.TakeLines();
}

}  // namespace fuzzcheck
