#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "bench/soak/bus_record.h"
#include "bench/soak/check_row.h"
#include "bench/soak/quorl_log.h"

namespace soak {

// A poll whose reply window held nothing but its reply.
struct CleanWindow {
  std::size_t heard = 0;  // in BusRecord::HeardRequests()
  std::size_t poll = 0;   // in QuorlLog::Polls()
  bool logged = false;    // the reply logged as that poll's, byte for byte
};

struct BusFindings {
  CheckRow row;
  // For each period quorl held the port: how many of its bytes, from the
  // first, agree with what the simulator delivered to that pseudo-terminal.
  std::vector<std::size_t> agreed;
  std::vector<CleanWindow> clean;
};

// Nothing lost on the bus: for each time quorl had the port, the bytes of its
// reply and listening lines are the bytes the simulator delivered to that
// pseudo-terminal, in order, less those still queued when it went; every poll
// the simulator heard was logged as sent; and a reply window that held
// nothing but the reply has it logged as that poll's reply.
BusFindings CheckNothingLost(const BusRecord& record, const QuorlLog& log);

// The simulator's transmission that put the first byte of a reply or
// listening line on the line; nothing where the log and the record part.
std::optional<std::uint64_t> SourceOfLine(const BusRecord& record, const QuorlLog& log,
                                          const BusFindings& bus, std::size_t line);

// A poll's reply window opens when the listener takes its record, after the
// tick and before the write, and lasts 100 ms: a reply over by 100 ms after
// the tick (less a guard for the clocks' difference) lies within it however
// late the write went. Nothing else may come this long before the tick or
// after the reply.
inline constexpr Micros kReplyWindow = 100'000;
inline constexpr Micros kClockGuard = 5'000;
inline constexpr Micros kWindowMargin = 100'000;

}  // namespace soak
