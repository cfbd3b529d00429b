#pragma once

#include <string>

#include "report/board/board_model.h"
#include "report/summary/summary.h"

namespace report {

// When the board is drawn: the log's name, now on the log's clock and how
// long since the last line came (board_clock.h keeps them).
struct BoardMoment {
  std::string logName;
  LogTime now = 0;
  std::int64_t quietSeconds = 0;
};

// The board's figures from the summary of what has been read so far (as
// SummaryBuilder::SoFar makes it). The figures over recent windows (answers over the
// last ten minutes, the last minute's traffic, the time in conflict today)
// are the summary's recent counts, exact however long the log: the windows
// end `quietSeconds` after the last line on the summary's clock, and today is
// the day of `now`.
BoardModel BoardFromSummary(const Summary& summary, const BoardMoment& moment);

}  // namespace report
