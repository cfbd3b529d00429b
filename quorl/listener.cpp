#include "quorl/listener.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>

#include "quorl/cmdtable.h"
#include "serialutil/exchange.h"
#include "support/log.h"
#include "support/text.h"

namespace quorl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kListenLength = 32;

// The conflict state, kept in the shared flag, and the time of the last
// foreign command.
class ConflictMonitor {
 public:
  ConflictMonitor(std::atomic<bool>& bp, const WorkerEnv& env)
      : bp_(bp), env_(env), lastTm_(Clock::now()) {}

  // A read began with a foreign command. False when the notice queue closed.
  bool ForeignCommand() {
    lastTm_ = Clock::now();
    if (bp_.load())
      return true;
    bp_.store(true);  // before the notice: the poller acts on the flag alone
    if (!Notify("ct.find@" + support::Rfc3339(std::chrono::system_clock::now(), false))) {
      return false;
    }
    support::Log("串口多主机并发冲突");
    return true;
  }

  // A listening read brought nothing and no error. False when the notice queue closed.
  bool QuietRead() {
    if (!bp_.load())
      return true;
    const auto now = Clock::now();
    if (now - lastTm_ <= env_.timings.clearTime)
      return true;
    bp_.store(false);
    if (!Notify("ct.cancel"))
      return false;
    lastTm_ = Clock::now();
    support::Log("冲突解除");
    return true;
  }

 private:
  bool Notify(std::string notice) { return env_.notices.Send(std::move(notice)); }

  std::atomic<bool>& bp_;
  const WorkerEnv& env_;
  Clock::time_point lastTm_;
};

// Whether a read carries another master's command: the hex text of its first
// two bytes occurs in the table text, searched whole, commas included. A
// single byte is never tested.
bool IsForeignCommand(std::span<const std::uint8_t> read) {
  return read.size() >= 2 &&
         txCmd_fixread.find(support::HexEncode(read.first(2))) != std::string_view::npos;
}

void ReplyPass(const support::Bytes& record, const WorkerEnv& env) {
  support::Log("Rc:Cmd:", support::HexEncode(record));
  if (record.empty())
    return;  // never sent: every record names its reply length
  support::Bytes rBuf(record[0]);
  const std::size_t n =
      std::min(serialutil::Recv(env.port, rBuf, env.timings.replyTimeout).count, rBuf.size());
  if (n == 0)
    return;
  support::Logf("Rc:O:%s=%s\n", support::HexEncode(std::span(record).subspan(1)),
                support::HexEncode(std::span(rBuf).first(n)));
}

// One read of the line between polls. False when the notice queue closed.
bool ListeningPass(ConflictMonitor& monitor, const WorkerEnv& env) {
  support::Bytes rBuf(kListenLength);
  const serialport::IoResult got = env.port.Read(rBuf);
  if (got.err) {
    support::Log("Rf:E:", got.err);
    return true;
  }
  const std::size_t n = std::min(got.count, rBuf.size());
  if (n == 0)
    return monitor.QuietRead();
  const auto bytes = std::span<const std::uint8_t>(rBuf).first(n);
  support::Logf("Rf:W:%d<%s\n", n, support::HexEncode(bytes));
  return !IsForeignCommand(bytes) || monitor.ForeignCommand();
}

}  // namespace

void RunFR_0quorl_readonly(support::Chan<support::Bytes>& ch, std::atomic<bool>& bp,
                           const WorkerEnv& env) {
  ConflictMonitor monitor(bp, env);
  while (!env.stop.stop_requested()) {
    if (auto record = ch.TryRecv()) {
      ReplyPass(*record, env);
    } else if (!ListeningPass(monitor, env)) {
      return;
    }
  }
}

}  // namespace quorl
