#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/log.h"

namespace fuzzcheck {

// A property that failed is a crash for the fuzzer, with the reason on stderr.
inline void Check(bool ok, std::string_view what = "property") {
  if (ok)
    return;
  std::fprintf(stderr, "check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// The process logger's lines, kept in memory instead of going to stderr: the
// message of each, without the "YYYY/MM/DD HH:MM:SS " stamp and the line break.
class CapturedLog {
 public:
  CapturedLog() {
    support::ProcessLogger().SwapSink([this](std::string_view line) {
      constexpr std::size_t kStamp = 20;
      Check(line.size() > kStamp && line[4] == '/' && line[7] == '/' && line[10] == ' ' &&
                line[19] == ' ' && line.back() == '\n',
            "log line shape");
      lines_.emplace_back(line.substr(kStamp, line.size() - kStamp - 1));
    });
  }

  // The lines logged since the last call.
  std::vector<std::string> Take() { return std::exchange(lines_, {}); }

 private:
  std::vector<std::string> lines_;
};

}  // namespace fuzzcheck
