#pragma once

#include <cstdint>
#include <vector>

#include "report/summary/summary.h"

namespace report {

// One column of the drawn timeline.
struct TimelineColumn {
  LogTime start = 0;
  TimelineBucket counts;
  std::int64_t conflictSeconds = 0;  // time within the column under a conflict
  std::int64_t conflictsBegun = 0;
  std::int64_t awaySeconds = 0;  // time within the column with the port away
  std::int64_t starts = 0;       // program starts within the column
};

// The timeline cut into at most kMaxColumns columns of a round width (a
// second, a minute, five, an hour, a day ...), so that a week of log draws as fast as
// an hour of it.
struct TimelineView {
  static constexpr std::int64_t kMaxColumns = 720;

  std::int64_t columnSeconds = 1;
  std::vector<TimelineColumn> columns;
  std::vector<std::uint8_t> devices;  // one lane each, in order
};

TimelineView BuildTimelineView(const Summary& summary);

}  // namespace report
