#include "serialutil/exchange.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "serialutil/exchange_clock.h"
#include "serialutil/log_vocabulary.h"
#include "support/format.h"
#include "support/hex.h"

namespace serialutil {

namespace detail {

const ExchangeClock& ExchangeClock::System() {
  static const ExchangeClock clock{[] { return std::chrono::steady_clock::now(); },
                                   [] { return std::chrono::system_clock::now(); }};
  return clock;
}

}  // namespace detail

namespace {

using detail::ExchangeClock;
using support::Error;

// One call's deadline, `timeout` after the call began. It is only ever asked
// between reads, never waited on.
class Deadline {
 public:
  Deadline(const ExchangeClock& clock, std::chrono::nanoseconds timeout) : clock_(clock) {
    // Kept within a century so adding it to either clock cannot overflow.
    constexpr std::chrono::nanoseconds kLongest = std::chrono::hours(24 * 365 * 100);
    const auto span = std::clamp(timeout, std::chrono::nanoseconds::zero(), kLongest);
    steadyEnd_ = clock.steadyNow() + span;
    wallEnd_ = clock.wallNow() + span;
  }

  bool Passed() const { return clock_.steadyNow() >= steadyEnd_; }

  // The wall-clock moment the deadline expired, in whole ms since 1970 UTC.
  std::int64_t ExpiryUnixMillis() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(wallEnd_.time_since_epoch())
        .count();
  }

 private:
  const ExchangeClock& clock_;
  std::chrono::steady_clock::time_point steadyEnd_;
  std::chrono::system_clock::time_point wallEnd_;
};

enum class Stop { kFull, kDeadline, kReadFailed };

struct Collected {
  std::size_t count = 0;
  Stop stop = Stop::kFull;
  Error readErr;
};

// Reads into `buf` from its start until it is full, the deadline is found
// passed at the top of a pass, or a read fails (that read's bytes not counted).
Collected Collect(PortStream& port, std::span<std::uint8_t> buf, const Deadline& deadline) {
  std::size_t count = 0;
  while (count < buf.size()) {
    if (deadline.Passed())
      return {count, Stop::kDeadline, {}};
    const IoResult read = port.Read(buf.subspan(count));
    if (read.err)
      return {count, Stop::kReadFailed, read.err};
    // A port that claims more than it was given must not push the count past the buffer.
    count += std::min(read.count, buf.size() - count);
  }
  return {count, Stop::kFull, {}};
}

IoResult Failure(Error err) {
  return {0, std::move(err)};
}

// Reads until the line is quiet, logging what strays in. The result is set
// only when the exchange must end here.
std::optional<IoResult> Drain(PortStream& tx, std::span<std::uint8_t> res,
                              const Deadline& deadline) {
  for (;;) {
    if (deadline.Passed()) {
      return Failure(Error(support::Sprintf("SpTimeout:%d", deadline.ExpiryUnixMillis())));
    }
    const IoResult read = tx.Read(res);
    const std::size_t count = std::min(read.count, res.size());
    if (read.err)
      return IoResult{count, read.err};
    if (count == 0)
      return std::nullopt;
    WriteLine(logline::kDrained, support::HexEncode(res.first(count)));
  }
}

IoResult ReceiveReply(PortStream& tx, std::span<std::uint8_t> res, const Deadline& deadline) {
  const Collected reply = Collect(tx, res, deadline);
  switch (reply.stop) {
    case Stop::kFull:
      return {reply.count, {}};
    case Stop::kDeadline:
      return Failure(Error(support::Sprintf("SpRecvTimeout:%d", deadline.ExpiryUnixMillis())));
    case Stop::kReadFailed:
      break;
  }
  return Failure(Error("SpReadErr:" + reply.readErr.Message()));
}

}  // namespace

namespace detail {

IoResult Recv(PortStream& sp_rw, std::span<std::uint8_t> buf, std::chrono::nanoseconds timeout,
              const ExchangeClock& clock) {
  const Deadline deadline(clock, timeout);
  return {Collect(sp_rw, buf, deadline).count, {}};
}

IoResult SendAndRecv(PortStream& tx, std::span<const std::uint8_t> req, std::span<std::uint8_t> res,
                     std::chrono::nanoseconds timeout, const ExchangeClock& clock) {
  const Deadline deadline(clock, timeout);
  // Only a reply buffer makes the exchange listen, before the send as after it.
  if (!res.empty()) {
    if (std::optional<IoResult> failed = Drain(tx, res, deadline))
      return *std::move(failed);
  }
  if (const IoResult written = tx.Write(req); written.err) {
    return Failure(Error("SpSendErr:" + written.err.Message()));
  }
  if (res.empty())
    return {};
  return ReceiveReply(tx, res, deadline);
}

}  // namespace detail

IoResult Recv(PortStream& sp_rw, std::span<std::uint8_t> buf, std::chrono::nanoseconds timeout) {
  return detail::Recv(sp_rw, buf, timeout, detail::ExchangeClock::System());
}

IoResult SendAndRecv(PortStream& tx, std::span<const std::uint8_t> req, std::span<std::uint8_t> res,
                     std::chrono::nanoseconds timeout) {
  return detail::SendAndRecv(tx, req, res, timeout, detail::ExchangeClock::System());
}

}  // namespace serialutil
