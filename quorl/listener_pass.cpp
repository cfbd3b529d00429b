/*
 * Holds the single passes of the listener. ReplyPass waits for the reply that a hand-off record
 * announces, while ListeningPass does one read of whatever else is on the line. Bytes it gets are
 * logged first and then tested: a foreign command raises the shared flag or renews its time, and
 * an empty read may lower it. A false result means that a notice was not delivered, and it is
 * passed up to end the worker's loop.
 */
#include "quorl/listener_pass.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <string>
#include <utility>

#include "quorl/foreign_command.h"
#include "serialutil/exchange.h"
#include "serialutil/log_vocabulary.h"
#include "support/hex.h"
#include "support/log.h"
#include "support/time_text.h"

namespace quorl::listener {
namespace {

namespace logline = serialutil::logline;

constexpr std::size_t kListenLength = 32;
// The read line's text before its count and between its count and bytes.
constexpr std::string_view kReadHead = serialutil::LiteralPiece(logline::kRead, 0);
constexpr std::string_view kReadCountEnd = serialutil::LiteralPiece(logline::kRead, 1);
// "Rf:W:32<", two hex digits a byte, the line break.
constexpr std::size_t kReadLineLength =
    kReadHead.size() + 2 + kReadCountEnd.size() + 2 * kListenLength + 1;
using ReadLineBuffer = std::array<char, kReadLineLength>;

// The read line written out by hand into `line`, neither formatted nor
// allocated: a flood logs one such line per pass.
std::string_view ReadLine(std::span<const std::uint8_t> bytes, ReadLineBuffer& line) {
  char* at = std::copy(kReadHead.begin(), kReadHead.end(), line.begin());
  // Two places are enough, as a listening read has at most 32 bytes. A count below 10 takes one,
  // and the line ends that much sooner.
  at = std::to_chars(at, at + 2, bytes.size()).ptr;
  at = std::copy(kReadCountEnd.begin(), kReadCountEnd.end(), at);
  at = support::HexEncodeTo(bytes, at);
  *at++ = '\n';
  // The view points into the caller's buffer and is good only as long as that buffer is left
  // alone.
  return {line.data(), static_cast<std::size_t>(at - line.data())};
}

}  // namespace

ConflictMonitor::ConflictMonitor(std::atomic<bool>& bp, std::chrono::nanoseconds clearTime,
                                 NoticeSink notify, Now now)
    : bp_(bp),
      clearTime_(clearTime),
      notify_(std::move(notify)),
      now_(std::move(now)),
      lastTm_(now_()) {}

bool ConflictMonitor::ForeignCommand() {
  // Renewed during a conflict too, so the clear time runs from the latest foreign command, while
  // the notice goes out once per conflict.
  lastTm_ = now_();
  if (bp_.load())
    return true;
  bp_.store(true);  // before the notice: the poller acts on the flag alone
  if (!notify_(std::string(logline::kNoticeFound) +
               support::Rfc3339(std::chrono::system_clock::now(), false)))
    return false;
  serialutil::WriteLine(logline::kConflictFound);
  return true;
}

bool ConflictMonitor::QuietRead() {
  if (!bp_.load())
    return true;
  // The limit itself is still too soon: with a clear time of 5 s, a quiet read after exactly 5 s
  // leaves the flag up.
  if (now_() - lastTm_ <= clearTime_)
    return true;
  bp_.store(false);
  if (!notify_(std::string(logline::kNoticeCleared)))
    return false;
  lastTm_ = now_();
  serialutil::WriteLine(logline::kConflictCleared);
  return true;
}

void ReplyPass(const support::Bytes& record, serialport::PortStream& port,
               std::chrono::nanoseconds replyTimeout) {
  serialutil::WriteLine(logline::kRecord, support::HexEncode(record));
  if (record.empty())
    return;  // never sent: every record names its reply length
  // The record's first byte sizes the buffer: 23 for the records MakeHandoff builds.
  support::Bytes rBuf(record[0]);
  const std::size_t n = std::min(serialutil::Recv(port, rBuf, replyTimeout).count, rBuf.size());
  if (n == 0)
    return;
  // The length byte is left out, so record 17 01 40 is logged as 01 40 beside the reply.
  serialutil::WriteLine(logline::kReply, support::HexEncode(std::span(record).subspan(1)),
                        support::HexEncode(std::span(rBuf).first(n)));
}

bool ListeningPass(ConflictMonitor& monitor, serialport::PortStream& port) {
  std::array<std::uint8_t, kListenLength> rBuf{};
  ReadLineBuffer line;
  const serialport::IoResult got = port.Read(rBuf);
  if (got.err) {
    serialutil::WriteLine(logline::kReadError, got.err);
    // An error does not count as a quiet read: it cannot clear a conflict, and the listener
    // carries on.
    return true;
  }
  const std::size_t n = std::min(got.count, rBuf.size());
  if (n == 0)
    return monitor.QuietRead();
  const auto bytes = std::span<const std::uint8_t>(rBuf).first(n);
  support::ProcessLogger().Write(ReadLine(bytes, line));
  // Other traffic never reaches the monitor, so it neither prolongs a conflict nor clears one.
  return !IsForeignCommand(bytes) || monitor.ForeignCommand();
}

}  // namespace quorl::listener
