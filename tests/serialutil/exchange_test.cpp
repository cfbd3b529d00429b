/*
 * Drives Recv and SendAndRecv through a scripted port to pin their order of steps, their deadlines
 * and their error texts. An exchange reads and logs stray input until a read comes back empty,
 * writes the request, then collects the reply until the buffer is full, all under a single
 * deadline. Replies are therefore scripted from inside the write callback, since reads scripted
 * earlier would be drained as stray input. Where the exact expiry or number of reads before a
 * deadline matters, a stepping clock goes into the detail overloads; the other tests run on the
 * real clocks.
 */
#include "serialutil/exchange.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "serialutil/exchange_clock.h"
#include "support/bytes.h"
#include "tests/common/bytes.h"
#include "tests/common/log_capture.h"
#include "tests/common/scripted_port.h"

namespace {

using namespace std::chrono_literals;
using fixtures::Concat;
using fixtures::ReadStep;
using fixtures::ScriptedPort;
using fixtures::Sequence;
using support::Bytes;
using support::Error;

constexpr std::chrono::nanoseconds kTimeout = 100ms;
const Bytes kRequest{0x01, 0x80, 0x01, 0x80};

// Plays the device: each write is answered by these reads.
void AnswerWith(ScriptedPort& port, std::vector<ReadStep> reply) {
  port.OnWrite([&port, reply = std::move(reply)](const Bytes&) {
    for (const ReadStep& step : reply)
      port.ScriptRead(step);
  });
}

std::int64_t WallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The steady clock moves on by `step` each time it is asked; the wall clock
// starts at 2017-12-14 08:00:00.0234 UTC and moves on a whole second per
// question, so a timeout text can only name the expiry if it uses the start.
class SteppingClock {
 public:
  explicit SteppingClock(std::chrono::nanoseconds step) : step_(step) {}

  // Both functions work on this object through its pointer, so the SteppingClock must outlive the
  // clock it hands out. The steady one advances before it answers: with a 30 ms step the first
  // answer is 30, not 0.
  serialutil::detail::ExchangeClock Clock() {
    return {[this] { return steady_ += step_; },
            [this] {
              // The old value is returned and the clock advanced afterwards, so the first question
              // gets the start itself and the second a time one second later.
              const auto now = wall_;
              wall_ += 1s;
              return now;
            }};
  }

  // The wall clock's start in whole milliseconds: 1513238400023400 microseconds without the last
  // 400.
  static constexpr std::int64_t kStartMillis = 1513238400023;

 private:
  std::chrono::nanoseconds step_;
  std::chrono::steady_clock::time_point steady_{};
  std::chrono::system_clock::time_point wall_{std::chrono::system_clock::time_point{} +
                                              std::chrono::microseconds(1513238400023400)};
};

// ---- Recv -------------------------------------------------------------------

TEST(Recv, QuietLineReturnsNothingOnceTheTimeoutHasPassed) {
  ScriptedPort port;
  Bytes buf(23);
  const auto start = std::chrono::steady_clock::now();
  const serialport::IoResult got = serialutil::Recv(port, buf, kTimeout);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(got.count, 0u);
  EXPECT_FALSE(got.err);
  EXPECT_GE(took, kTimeout);
  EXPECT_GT(port.ReadCalls(), 1u) << "reads again until the deadline";
}

// Recv stops on a failed read without reporting the error: the caller gets the bytes that came
// before it and an empty error. The deadline is tested before a read, so a read of 300 ms under a
// 50 ms timeout still delivers its 23 bytes. The pending field counts steps left in the script;
// the 3 bytes that remain of 8 after a buffer of 5 count as one step.
TEST(Recv, EndsOnFullBufferFailedReadOrPassedDeadline) {
  const Bytes head = Sequence(0x10, 10);
  const Bytes tail = Sequence(0x80, 13);
  const Bytes unread = Sequence(0x40, 4);
  const ReadStep failure{0ns, {}, Error("read: EIO")};
  const struct {
    const char* what;
    std::vector<ReadStep> script;
    std::size_t bufSize;
    std::chrono::nanoseconds timeout;
    Bytes want;  // what lands at the start of the buffer, its size the count
    std::size_t pending;
  } cases[] = {
      {"reply as 10 then 13 bytes",
       {{0ns, head, {}}, {0ns, tail, {}}},
       23,
       10s,
       Concat(head, tail),
       0},
      {"more than the buffer holds", {{0ns, Sequence(1, 8), {}}}, 5, 10s, Sequence(1, 5), 1},
      {"first read fails", {failure, {0ns, unread, {}}}, 23, 10s, {}, 1},
      {"later read fails",
       {{0ns, Sequence(1, 4), {}}, failure, {0ns, unread, {}}},
       23,
       10s,
       Sequence(1, 4),
       1},
      {"deadline passes in the filling read",
       {{300ms, Sequence(1, 23), {}}},
       23,
       50ms,
       Sequence(1, 23),
       0},
      {"buffer of length 0", {{0ns, unread, {}}}, 0, kTimeout, {}, 1},
  };
  for (const auto& c : cases) {
    ScriptedPort port;
    for (const ReadStep& step : c.script)
      port.ScriptRead(step);
    Bytes buf(c.bufSize);

    const serialport::IoResult got = serialutil::Recv(port, buf, c.timeout);

    EXPECT_FALSE(got.err) << c.what;
    ASSERT_EQ(got.count, c.want.size()) << c.what;
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got.count)), c.want)
        << c.what;
    EXPECT_EQ(port.PendingReads(), c.pending) << c.what;
  }
}

// Asking the clock after each read as well would use up the steps faster: 60, 90, 120 and 150
// would then allow only two reads.
TEST(Recv, TestsTheDeadlineOnceBeforeEachRead) {
  ScriptedPort port;
  SteppingClock clock(30ms);
  Bytes buf(23);

  // Asked at 30 (start), 60, 90, 120: three reads, and 150 >= 130 ends it.
  const serialport::IoResult got = serialutil::detail::Recv(port, buf, kTimeout, clock.Clock());

  EXPECT_EQ(got.count, 0u);
  EXPECT_EQ(port.ReadCalls(), 3u);
}

// ---- SendAndRecv ------------------------------------------------------------

TEST(SendAndRecv, CompleteReplySucceedsAfterQuietDrain) {
  ScriptedPort port;
  const Bytes head = Sequence(0x01, 2);
  const Bytes tail = Sequence(0x4F, 1);
  AnswerWith(port, {{0ns, head, {}}, {2ms, tail, {}}});
  Bytes res(3);

  const serialport::IoResult got = serialutil::SendAndRecv(port, kRequest, res, 10s);

  EXPECT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.count, 3u);
  EXPECT_EQ(res, Concat(head, tail));
  EXPECT_EQ(port.Writes(), std::vector<Bytes>{kRequest});
}

TEST(SendAndRecv, StrayBytesAreLoggedPerReadThenRequestIsSent) {
  fixtures::LogCapture log;
  ScriptedPort port;
  port.ScriptRead({0ns, {0x01, 0x40, 0x0c}, {}});
  port.ScriptRead({1ms, {0xff}, {}});
  std::vector<std::string> linesAtWrite;
  // Copying the log inside the write callback shows the order: both stray reads were logged before
  // the request left. The reply is scripted here too, after the drain has ended.
  port.OnWrite([&](const Bytes&) {
    linesAtWrite = log.Lines();
    port.ScriptRead({0ns, {0x05, 0x4F, 0x4B}, {}});
  });
  Bytes res(3);

  const serialport::IoResult got = serialutil::SendAndRecv(port, kRequest, res, 10s);

  EXPECT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.count, 3u);
  EXPECT_EQ(res, (Bytes{0x05, 0x4F, 0x4B}));
  const std::vector<std::string> drained{"Warn.Lj:01400c", "Warn.Lj:ff"};
  EXPECT_EQ(linesAtWrite, drained);
  EXPECT_EQ(log.Lines(), drained);
}

TEST(SendAndRecv, LongReplyLeavesItsRestForTheNextRead) {
  ScriptedPort port;
  AnswerWith(port, {{0ns, Sequence(1, 30), {}}});
  Bytes res(23);

  const serialport::IoResult got = serialutil::SendAndRecv(port, kRequest, res, 10s);

  EXPECT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.count, 23u);
  EXPECT_EQ(res, Sequence(1, 23));

  Bytes rest(23);
  EXPECT_EQ(serialutil::Recv(port, rest, kTimeout).count, 7u);
  EXPECT_EQ(Bytes(rest.begin(), rest.begin() + 7), Sequence(24, 7));
}

TEST(SendAndRecv, EmptyReplyBufferOnlySends) {
  // The element type is spelled out because -1s is in seconds and the others are in nanoseconds.
  // Zero and negative timeouts still send, so with no reply wanted a passed deadline does not stop
  // the write.
  for (const std::chrono::nanoseconds timeout :
       std::initializer_list<std::chrono::nanoseconds>{kTimeout, 0ns, -1s}) {
    ScriptedPort port;
    port.ScriptRead({0ns, Sequence(1, 3), {}});  // stray bytes stay unread
    const serialport::IoResult got = serialutil::SendAndRecv(port, kRequest, {}, timeout);

    EXPECT_EQ(got.count, 0u);
    EXPECT_FALSE(got.err);
    EXPECT_EQ(port.Writes(), std::vector<Bytes>{kRequest});
    EXPECT_EQ(port.ReadCalls(), 0u);
  }
}

TEST(SendAndRecv, WriteErrorIsTaggedWithThePortMessage) {
  ScriptedPort port;
  port.ScriptWrite(Error("write /dev/ttyS2: input/output error"));
  Bytes res(3);

  const serialport::IoResult got = serialutil::SendAndRecv(port, kRequest, res, 10s);

  EXPECT_EQ(got.count, 0u);
  EXPECT_EQ(got.err.Message(), "SpSendErr:write /dev/ttyS2: input/output error");
  EXPECT_EQ(port.Writes().size(), 1u);
}

// Two of three bytes had come, yet the count is 0: a reply cut short by a read error counts as
// nothing, where Recv would have returned the two bytes.
TEST(SendAndRecv, ReplyReadErrorIsTaggedAndDropsWhatCame) {
  ScriptedPort port;
  AnswerWith(port, {{0ns, Sequence(1, 2), {}}, {0ns, {}, Error("read: device gone")}});
  Bytes res(3);

  const serialport::IoResult got = serialutil::SendAndRecv(port, kRequest, res, 10s);

  EXPECT_EQ(got.count, 0u);
  EXPECT_EQ(got.err.Message(), "SpReadErr:read: device gone");
}

// Fails its first read with some bytes already counted, as a platform may.
class PartlyFailingPort final : public serialport::PortStream {
 public:
  Error Close() override { return {}; }
  serialport::IoResult Read(std::span<std::uint8_t> buffer) override {
    ++reads;
    return {std::min<std::size_t>(2, buffer.size()), Error("read: framing error")};
  }
  serialport::IoResult Write(std::span<const std::uint8_t> bytes) override {
    ++writes;
    return {bytes.size(), {}};
  }
  int reads = 0;
  int writes = 0;
};

// An error during the drain keeps its own text, without the SpReadErr: tag of the reply phase, and
// its count is that of the failing read. The request must not be written after it.
TEST(SendAndRecv, DrainReadErrorPassesThroughUnchangedWithItsCount) {
  ScriptedPort scripted;
  scripted.ScriptRead({0ns, {}, Error("read: EIO")});
  Bytes res(3);
  serialport::IoResult got = serialutil::SendAndRecv(scripted, kRequest, res, 10s);
  EXPECT_EQ(got.count, 0u);
  EXPECT_EQ(got.err.Message(), "read: EIO");
  EXPECT_TRUE(scripted.Writes().empty());

  PartlyFailingPort partly;
  got = serialutil::SendAndRecv(partly, kRequest, res, 10s);
  EXPECT_EQ(got.count, 2u);
  EXPECT_EQ(got.err.Message(), "read: framing error");
  EXPECT_EQ(partly.reads, 1);
  EXPECT_EQ(partly.writes, 0);
}

// Runs an exchange that must time out on the real clocks: its text carries
// `tag` and a wall time from the call's start plus the timeout to its end.
void ExpectTimeoutOnRealClock(ScriptedPort& port, std::span<std::uint8_t> res,
                              const std::string& tag) {
  const std::int64_t before = WallMillis();
  const serialport::IoResult got = serialutil::SendAndRecv(port, kRequest, res, kTimeout);
  const std::int64_t after = WallMillis();

  EXPECT_EQ(got.count, 0u);
  const std::string& text = got.err.Message();
  ASSERT_EQ(text.rfind(tag, 0), 0u) << text;
  std::int64_t expiry = -1;
  const auto [end, ec] =
      std::from_chars(text.data() + tag.size(), text.data() + text.size(), expiry);
  // The digits must run to the very end of the text. A failed ASSERT leaves only this helper, so
  // the calling test goes on with its own checks.
  ASSERT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
  // The lower bound holds because the call starts no earlier than before and kTimeout is 100 ms;
  // the upper one because the call returns only once the expiry has passed.
  EXPECT_GE(expiry, before + 100);
  EXPECT_LE(expiry, after);
}

TEST(SendAndRecv, LineThatNeverFallsQuietTimesOutUnsent) {
  fixtures::LogCapture log;
  ScriptedPort port;
  // Sixty reads of 10 ms last 600 ms, well past the 100 ms timeout, so the script cannot run dry
  // and look like a quiet line.
  for (int i = 0; i < 60; ++i)
    port.ScriptRead({10ms, {0xAA}, {}});
  Bytes res(3);

  ExpectTimeoutOnRealClock(port, res, "SpTimeout:");
  EXPECT_TRUE(port.Writes().empty());
  EXPECT_EQ(log.Lines().size(), port.ReadCalls());
}

TEST(SendAndRecv, ShortReplyTimesOutWithoutCount) {
  ScriptedPort port;
  AnswerWith(port, {{0ns, Sequence(1, 5), {}}});
  Bytes res(23);

  ExpectTimeoutOnRealClock(port, res, "SpRecvTimeout:");
  EXPECT_EQ(port.Writes().size(), 1u);
}

// Exchanges a 3-byte reply under kTimeout on a clock asked at 30 ms steps:
// at 30 (start, deadline 130), then 60, 90, 120 and 150, which ends it.
serialport::IoResult ExchangeOnSteppingClock(ScriptedPort& port) {
  SteppingClock clock(30ms);
  Bytes res(3);
  return serialutil::detail::SendAndRecv(port, kRequest, res, kTimeout, clock.Clock());
}

TEST(SendAndRecv, TimeoutTextsNameTheWallTimeTheDeadlineExpired) {
  // The wall start plus the 100 ms timeout is 1513238400123. A wall time asked for again at expiry
  // would be about a second later.
  const std::string want = std::to_string(SteppingClock::kStartMillis + 100);
  {
    fixtures::LogCapture log;
    ScriptedPort port;
    // Five steps are two more than the deadline allows, so the drain ends by time and not on an
    // empty read.
    for (int i = 0; i < 5; ++i)
      port.ScriptRead({0ns, {0x7E}, {}});
    const serialport::IoResult got = ExchangeOnSteppingClock(port);
    EXPECT_EQ(got.err.Message(), "SpTimeout:" + want);
    EXPECT_EQ(got.count, 0u);
    EXPECT_EQ(port.ReadCalls(), 3u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>(3, "Warn.Lj:7e"));
  }
  {
    ScriptedPort port;
    // One deadline covers both phases: the quiet drain read leaves time for only two reply reads,
    // which bring one byte of the three wanted.
    AnswerWith(port, {{0ns, Sequence(1, 1), {}}});
    // One quiet drain read at 60, then reply reads at 90 and 120.
    const serialport::IoResult got = ExchangeOnSteppingClock(port);
    EXPECT_EQ(got.err.Message(), "SpRecvTimeout:" + want);
    EXPECT_EQ(got.count, 0u);
    EXPECT_EQ(port.ReadCalls(), 3u);
  }
}

}  // namespace
