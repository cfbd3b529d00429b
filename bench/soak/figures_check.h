#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/soak/check_row.h"

namespace soak {

// One copytruncate of the followed log: what it held, how far the follower
// had read it then (the follower held still meanwhile), and what that cost.
struct TruncationWindow {
  std::uint64_t size = 0;
  std::uint64_t followerAt = 0;
  std::size_t linesLost = 0;  // whole lines written after the follower's last read
  bool cutLine = false;       // and one it had read only the start of
};

struct FollowerFigures {
  std::string followerJson;  // its summary after SIGTERM
  std::string oneShotJson;   // quorl-report --json of the reference, less the lost lines
  std::string wholeJson;     // quorl-report --json of the whole reference
  std::vector<TruncationWindow> windows;
};

// The figures agree: the follower's closing summary equals the one-shot
// report's of the reference copy, less what the copytruncate windows cost it,
// its event lists compared over the latest the follower keeps.
CheckRow CheckFigures(const FollowerFigures& figures);

}  // namespace soak
