#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/read/log_line.h"
#include "support/bytes.h"
#include "tools/bussim/record.h"

namespace soak {

using bussim::Micros;

// A line of quorl's standard error, without its line break, and when the
// runner read it (on the monotonic clock the simulator's record uses).
struct LoggedLine {
  std::string text;
  Micros arrived = 0;
};

// One tick that polled: its FixRead: line, the record the listener took, the
// write's outcome and the reply collected.
struct Poll {
  std::size_t tick = 0;    // line indexes
  double tickSeconds = 0;  // the tick's own time, local seconds (report::LogTime) with fraction
  std::optional<Micros> tickWall;  // the same as microseconds since the epoch (UTC)
  std::optional<std::size_t> record;
  std::optional<std::size_t> send;  // FixRead:SendOk: or FixRead:SendErr:
  std::optional<std::size_t> reply;
  bool sent = false;  // SendOk
  support::Bytes frame;
};

// From the line that says quorl has the port (OpenCom:OK:, OpenCom:Back:) to
// the one that says it lost it.
struct HeldPeriod {
  std::size_t from = 0;
  std::optional<std::size_t> lost;
  support::Bytes bytes;  // what quorl read in it, in the order logged
  // Where each line's bytes begin in `bytes`: (offset, line).
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  std::vector<std::size_t> sent;  // polls written (SendOk), in order
};

struct ConflictSpan {
  std::size_t found = 0;  // the 串口多主机并发冲突 line
  std::optional<std::size_t> cleared;
};

// quorl's log taken apart for the soak's checks.
class QuorlLog {
 public:
  explicit QuorlLog(std::vector<LoggedLine> lines);
  QuorlLog(const QuorlLog&) = delete;
  QuorlLog& operator=(const QuorlLog&) = delete;

  std::size_t Size() const { return lines_.size(); }
  const LoggedLine& Line(std::size_t i) const { return lines_[i]; }
  const report::LogLine& Parsed(std::size_t i) const { return parsed_[i]; }
  // The line where `offset` of a period's bytes was logged.
  std::size_t LineOfOffset(const HeldPeriod& period, std::size_t offset) const;

  const std::vector<Poll>& Polls() const { return polls_; }
  const std::vector<HeldPeriod>& Periods() const { return periods_; }
  const std::vector<ConflictSpan>& Conflicts() const { return conflicts_; }
  const std::vector<std::size_t>& LostLines() const { return lost_; }
  const std::vector<std::size_t>& BackLines() const { return back_; }
  // For a line of read bytes (Rc:O:, Rf:W:): its period and offset there.
  std::optional<std::pair<std::size_t, std::size_t>> BytesOfLine(std::size_t line) const;

 private:
  void Take(std::size_t i);
  void TakeBytes(std::size_t i);

  const std::vector<LoggedLine> lines_;
  std::vector<report::LogLine> parsed_;
  std::vector<Poll> polls_;
  std::vector<HeldPeriod> periods_;
  std::vector<ConflictSpan> conflicts_;
  std::vector<std::size_t> lost_;
  std::vector<std::size_t> back_;
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> bytesOfLine_;
  // Pairing as the lines come: the n-th record and send belong to the n-th tick.
  std::size_t records_ = 0;
  std::size_t sends_ = 0;
  std::optional<std::size_t> lastListenerRecord_;  // the poll, while its record is the
                                                   // listener's last line
};

// A tick's own time, in a FixRead: line's text.
struct TickTime {
  double localSeconds = 0;  // as report::LogTime counts, with the fraction
  Micros utcMicros = 0;     // since the epoch
};
std::optional<TickTime> ParseTick(std::string_view line);

}  // namespace soak
