#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace soak {

// One row of the soak's table: a check, whether it held, what it saw.
struct CheckRow {
  std::string name;
  std::string figures;              // what was seen, in words, pass or fail
  std::vector<std::string> faults;  // the first few failures, each with where to look
  std::size_t moreFaults = 0;       // beyond those

  bool Passed() const { return faults.empty(); }

  void Fail(std::string what) {
    // A fault repeated a thousand times says no more than the first few.
    constexpr std::size_t kShown = 8;
    if (faults.size() < kShown)
      faults.push_back(std::move(what));
    else
      ++moreFaults;
  }
};

}  // namespace soak
