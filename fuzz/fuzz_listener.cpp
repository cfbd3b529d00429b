// The listener's passes fed arbitrary read results (bytes, quiet reads,
// errors), with the conflict state carried from pass to pass and a clock the
// input moves. Each pass is checked against the conflict rules: the flag
// changes only with a notice, notices alternate beginning with a conflict
// found, every read's bytes appear in its log line exactly, and a reply pass
// logs what it collected and changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "quorl/listener_pass.h"
#include "support/hex.h"
#include "support/quote.h"
#include "tests/common/scripted_port.h"

namespace {

using fuzzcheck::Check;
using quorl::listener::SteadyClock;
using support::Bytes;
using support::HexEncode;
using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kClearTime = 1s;

using fixtures::ReadStep;  // bytes (none: a quiet read) or an error

// Bytes a reply pass left unread are dropped, so that each listening pass
// reads exactly its own step.
void DropPending(fixtures::ScriptedPort& port) {
  support::Bytes sink(4096);
  while (port.PendingReads() > 0)
    port.Read(sink);
}

ReadStep MakeStep(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return {0ns, {}, support::Error(in.ConsumeRandomLengthString(40))};
    case 1:
      return {};
    case 2: {
      // Two bytes that look like one of the program's commands, then any.
      Bytes bytes = {static_cast<std::uint8_t>(in.ConsumeIntegralInRange(1, 2)),
                     static_cast<std::uint8_t>(in.ConsumeIntegralInRange(0x40, 0x47))};
      const Bytes rest = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 30));
      bytes.insert(bytes.end(), rest.begin(), rest.end());
      return {0ns, bytes, {}};
    }
    default:
      return {0ns, in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(1, 32)), {}};
  }
}

// "ct.find@" and the local time to whole seconds: 2017-12-14T16:05:09+08:00 or ...Z.
bool IsFindNotice(const std::string& notice) {
  const std::string_view prefix = "ct.find@";
  if (!notice.starts_with(prefix))
    return false;
  const std::string_view t = std::string_view(notice).substr(prefix.size());
  if (t.size() != 20 && t.size() != 25)
    return false;
  const auto digits = [&](std::size_t from, std::size_t n) {
    return std::all_of(t.begin() + from, t.begin() + from + n,
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  const bool stamp = digits(0, 4) && t[4] == '-' && digits(5, 2) && t[7] == '-' && digits(8, 2) &&
                     t[10] == 'T' && digits(11, 2) && t[13] == ':' && digits(14, 2) &&
                     t[16] == ':' && digits(17, 2);
  if (!stamp)
    return false;
  const std::string_view zone = t.substr(19);
  if (zone.size() == 1)
    return zone == "Z";
  return (zone[0] == '+' || zone[0] == '-') && digits(20, 2) && zone[3] == ':' && digits(23, 2);
}

bool BeginsForeign(const Bytes& read) {
  return read.size() >= 2 && (read[0] == 0x01 || read[0] == 0x02) && read[1] >= 0x40 &&
         read[1] <= 0x47;
}

// What the listener is expected to hold between passes.
struct Model {
  bool conflict = false;
  SteadyClock::time_point lastTm;
};

// The state shared with the monitor's clock and notice sink.
struct Rig {
  SteadyClock::time_point now{};
  std::chrono::nanoseconds noticeTakes{0};  // how long the poller takes to take a notice
  bool queueOpen = true;
  std::vector<std::string> notices;
  std::atomic<bool> bp{false};
};

// The logger ends a line with a break only when the message lacks one, and
// the capture drops that break.
std::string ErrorLine(const std::string& message) {
  std::string line = "Rf:E: " + message;
  if (line.ends_with('\n'))
    line.pop_back();
  return line;
}

void CheckLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  if (got == want)
    return;
  for (const std::string& line : got)
    std::fprintf(stderr, "logged:   %s\n", support::Quote(line).c_str());
  for (const std::string& line : want)
    std::fprintf(stderr, "expected: %s\n", support::Quote(line).c_str());
  Check(false, "log lines of the pass");
}

// One listening pass on `step`; false once the notice queue is closed.
bool ListenOnce(Rig& rig, Model& model, quorl::listener::ConflictMonitor& monitor,
                fixtures::ScriptedPort& port, fixtures::LogCapture& log, const ReadStep& step) {
  DropPending(port);
  port.ScriptRead(step);
  const std::size_t noticesBefore = rig.notices.size();
  const bool flagBefore = rig.bp.load();
  const SteadyClock::time_point passTime = rig.now;  // a notice handed over moves the clock
  const bool open = quorl::listener::ListeningPass(monitor, port);

  std::vector<std::string> want;
  bool expectNotice = false;
  bool closedNow = false;
  if (step.err) {
    want.push_back(ErrorLine(step.err.Message()));
  } else if (!step.data.empty()) {
    want.push_back("Rf:W:" + std::to_string(step.data.size()) + "<" + HexEncode(step.data));
    if (BeginsForeign(step.data)) {
      model.lastTm = passTime;
      if (!model.conflict) {
        model.conflict = true;
        expectNotice = true;
        closedNow = !rig.queueOpen;
        if (!closedNow)
          want.emplace_back("串口多主机并发冲突");
      }
    }
  } else if (model.conflict && passTime - model.lastTm > kClearTime) {
    model.conflict = false;
    expectNotice = true;
    closedNow = !rig.queueOpen;
    model.lastTm = passTime + rig.noticeTakes;
    if (!closedNow)
      want.emplace_back("冲突解除");
  }
  Check(open == !closedNow, "pass reports the closed notice queue");
  CheckLines(fuzzcheck::TakeLogged(log), want);
  Check(rig.bp.load() == model.conflict, "conflict flag");
  Check((rig.bp.load() != flagBefore) == expectNotice, "flag changes only with a notice");
  Check(rig.notices.size() == noticesBefore + (expectNotice ? 1 : 0), "one notice per change");
  return open;
}

void ReplyOnce(Rig& rig, fixtures::ScriptedPort& port, fixtures::LogCapture& log,
               FuzzedDataProvider& in) {
  const Bytes record = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 4));
  DropPending(port);
  Bytes arriving;  // the bytes of the reads before the first failing one
  bool failed = false;
  for (int k = in.ConsumeIntegralInRange(0, 4); k > 0; --k) {
    ReadStep step = MakeStep(in);
    failed = failed || static_cast<bool>(step.err);
    if (!failed)
      arriving.insert(arriving.end(), step.data.begin(), step.data.end());
    port.ScriptRead(std::move(step));
  }
  // Ends the collection at once instead of at its deadline.
  port.ScriptRead({0ns, {}, support::Error("script used up")});
  const bool flagBefore = rig.bp.load();
  const std::size_t noticesBefore = rig.notices.size();
  quorl::listener::ReplyPass(record, port, 10s);

  std::vector<std::string> want = {"Rc:Cmd: " + HexEncode(record)};
  const std::size_t asked = record.empty() ? 0 : record[0];
  const std::size_t n = std::min(asked, arriving.size());
  if (n > 0) {
    want.push_back("Rc:O:" + HexEncode(std::span(record).subspan(1)) + "=" +
                   HexEncode(std::span(arriving).first(n)));
  }
  CheckLines(fuzzcheck::TakeLogged(log), want);
  Check(rig.bp.load() == flagBefore && rig.notices.size() == noticesBefore,
        "a reply pass leaves the conflict alone");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fixtures::LogCapture log;
  fuzzcheck::TakeLogged(log);
  FuzzedDataProvider in(data, size);
  Rig rig;
  rig.now = SteadyClock::time_point(std::chrono::hours(in.ConsumeIntegralInRange(0, 1000)));
  Model model{false, rig.now};
  quorl::listener::ConflictMonitor monitor(
      rig.bp, kClearTime,
      [&rig](std::string notice) {
        // The flag is already set (cleared) when its notice goes out.
        const bool find = notice.starts_with("ct.find@");
        Check(find ? IsFindNotice(notice) : notice == "ct.cancel", "notice text");
        Check(rig.bp.load() == find, "flag changed before its notice");
        Check(rig.notices.empty() ? find : rig.notices.back().starts_with("ct.find@") != find,
              "notices alternate, beginning with a conflict found");
        rig.notices.push_back(std::move(notice));
        rig.now += rig.noticeTakes;
        return rig.queueOpen;
      },
      [&rig] { return rig.now; });
  fixtures::ScriptedPort port;

  while (in.remaining_bytes() > 0) {
    // Time passes between passes; exactly the clear time must be reachable.
    rig.now += std::chrono::milliseconds(in.ConsumeIntegralInRange(0, 1100)) +
               std::chrono::nanoseconds(in.ConsumeIntegralInRange(0, 1));
    rig.noticeTakes = std::chrono::milliseconds(in.ConsumeIntegralInRange(0, 3));
    const int action = in.ConsumeIntegralInRange(0, 63);
    if (action == 0) {
      ReplyOnce(rig, port, log, in);
      continue;
    }
    rig.queueOpen = action != 1;
    if (!ListenOnce(rig, model, monitor, port, log, MakeStep(in)))
      break;  // the worker returns when the notice queue closed
  }
  return 0;
}
