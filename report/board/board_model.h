#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/read/log_time.h"
#include "report/summary/summary.h"

// What the live board shows, as figures: the renderer (board_render.h) finds
// the words and the layout, the figures come from what the follower read
// (board_figures.h). A figure that is not known is empty and shown as "-".
namespace report {

// The windows the board looks back over.
inline constexpr std::chrono::seconds kRecentWindow{600};  // answer rates: the last ten minutes
inline constexpr std::chrono::seconds kShortWindow{60};    // traffic and read errors
// Without a line for this long, quorl is taken not to be logging: it logs at
// least every 2 s while it polls, listens or waits for its port.
inline constexpr std::chrono::seconds kQuietAfter{10};

// What quorl is doing, as its log tells.
enum class QuorlActivity : std::uint8_t {
  kNoLineYet,  // no line from quorl read yet
  kPolling,
  kPausedByConflict,  // another master on the bus: quorl does not poll
  kPortAway,          // the adapter is gone; quorl waits for it
};

// A share, such as polls answered of polls sent.
struct Share {
  std::int64_t part = 0;
  std::int64_t whole = 0;
};

// Replies that came but are not right, by what went wrong where that is known.
struct BadReplies {
  std::int64_t total = 0;
  std::optional<BadCrcCauseCounts> byCause;
};

struct BoardDevice {
  std::uint8_t address = 0;
  std::optional<LogTime> lastAnswer;
  std::optional<Share> answeredRecent;  // polls answered of those sent over kRecentWindow
  Share answered;                       // since the log began
  BadReplies bad;
  // The outage under way: from its first unanswered poll, with how many in a row.
  std::optional<EventRun> silence;
};

struct BoardConflicts {
  std::optional<LogTime> since;              // the conflict under way
  std::int64_t count = 0;                    // found since the log began
  std::optional<std::int64_t> secondsToday;  // in conflict since midnight (the board's day)
};

// The listener's traffic over kShortWindow; empty figures when not known.
struct BoardTraffic {
  std::optional<double> bytesPerSecond;
  std::optional<std::int64_t> foreignCommands;  // reads that begin with a polled command
  std::optional<std::int64_t> readErrors;
  std::int64_t foreignCommandsInAll = 0;
  std::int64_t readErrorsInAll = 0;
};

struct BoardModel {
  std::string logName;
  std::optional<LogTime> lastLine;  // the last line's time
  // Now on the log's clock: the last line's time and the time since it came,
  // never earlier than a now shown before.
  LogTime now = 0;
  std::int64_t quietSeconds = 0;  // since the last line came

  QuorlActivity activity = QuorlActivity::kNoLineYet;
  std::optional<LogTime> activitySince;  // when paused or away: since when

  std::vector<BoardDevice> devices;  // by address
  BoardConflicts conflicts;
  BoardTraffic traffic;
  std::vector<std::string> findings;  // plain sentences, most serious first
};

// Whether quorl, which wrote its last line at `lastLine` (nothing: none yet),
// has not logged for so long that it is taken to have stopped.
inline bool GoneQuiet(std::optional<LogTime> lastLine, std::int64_t quietSeconds) {
  return lastLine && quietSeconds >= kQuietAfter.count();
}

inline bool NotLogging(const BoardModel& board) {
  return GoneQuiet(board.lastLine, board.quietSeconds);
}

}  // namespace report
