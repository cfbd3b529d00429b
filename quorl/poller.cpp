#include "quorl/poller.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorl/cmdtable.h"
#include "serialutil/crc.h"
#include "serialutil/log_vocabulary.h"
#include "support/duration_text.h"
#include "support/hex.h"
#include "support/ticker.h"
#include "support/time_text.h"

namespace quorl {
namespace {

namespace logline = serialutil::logline;

void LogNotice(const std::string& notice) {
  if (notice.starts_with(logline::kNoticePrefix))
    serialutil::WriteLine(logline::kNotice, notice);
}

// A notice taken while waiting to hand a record over: logged as one taken
// while waiting for a tick, and followed by its own "try...", as that one is
// by the next pass.
void LogNoticeAtHandOver(const std::string& notice) {
  LogNotice(notice);
  serialutil::WriteLine(logline::kTry);
}

// Hands `record` over on `ch` and, while the listener has not taken it, logs
// the notices it sends: the listener may be waiting to hand one over just then,
// and neither side may wait on the other for good. False when a queue closed.
bool HandOver(support::Chan<support::Bytes>& ch, support::Bytes record,
              const WorkerContext& context) {
  bool taken = false;
  support::Select handOver(context.hub);
  handOver.Send(ch, std::move(record), [&] { taken = true; })
      .Recv(context.notices, LogNoticeAtHandOver);
  while (!taken) {
    if (!handOver.Wait())
      return false;
  }
  return true;
}

void WriteFrame(const support::Bytes& frame, serialport::PortStream& port) {
  const serialport::IoResult written = port.Write(frame);
  if (written.err) {
    serialutil::WriteLine(logline::kSendError, support::HexEncode(frame), written.err);
  } else if (written.count > 0) {
    serialutil::WriteLine(logline::kSendOk, written.count, support::HexEncode(frame));
  }
}

}  // namespace

void RunFR_0quorl_sendonly(support::Chan<support::Bytes>& ch, std::atomic<bool>& bp,
                           const WorkerContext& context) {
  std::vector<support::Bytes> cmds = BuildFrames(txCmd_fixread);
  support::Ticker timer(context.timings.tick);
  std::uint32_t i = 0;
  while (!context.stop.stop_requested()) {
    serialutil::WriteLine(logline::kTry);
    std::optional<support::Ticker::Tick> tick;
    const bool open = support::Select(context.hub)
                          .Recv(context.notices, LogNotice)
                          .At(timer.Due(), [&] { tick = timer.TryTake(); })
                          .Wait();
    if (!open)
      return;
    if (!tick || bp.load())
      continue;

    support::Bytes& frame = cmds[i % cmds.size()];
    serialutil::SetCrc16(frame);
    serialutil::WriteLine(logline::kTick, support::Rfc3339(tick->wall, true),
                          support::DurationText(context.timings.replyTimeout));
    if (!HandOver(ch, MakeHandoff(frame), context))
      return;
    WriteFrame(frame, context.port);
    ++i;
  }
}

}  // namespace quorl
