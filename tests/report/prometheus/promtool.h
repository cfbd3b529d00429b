#pragma once

#include <string>

namespace fixtures {

// What Prometheus's own checker said of a text.
struct PromtoolVerdict {
  int status = -1;  // its exit status; -1 when it could not be run
  std::string output;
};

// `promtool check metrics` on `text`, which it reads on standard input as a
// scrape would; `folder` holds the text meanwhile.
PromtoolVerdict PromtoolCheckMetrics(const std::string& folder, const std::string& text);

}  // namespace fixtures
