// The stream's own rules (serialport/port_stream.cpp), on devices that follow
// a script: what goes away, when a device is let go, what a read returns
// while the port is away, and how a returning device is taken.
#include "serialport/port_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serialport/port_rules.h"
#include "support/bytes.h"

namespace serialport::detail {
namespace {

using namespace std::chrono_literals;
using support::Bytes;

// What happened, in order, across the devices of one test and the stream's
// away handling.
class Journal {
 public:
  void Add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
  }
  std::vector<std::string> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  bool WaitFor(const std::string& entry, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
    });
  }
  // Where `entry` first stands; -1 when it does not.
  std::ptrdiff_t IndexOf(const std::string& entry) const {
    std::lock_guard lock(mutex_);
    const auto it = std::find(entries_.begin(), entries_.end(), entry);
    return it == entries_.end() ? -1 : it - entries_.begin();
  }

  AwayHandling Handling(std::chrono::nanoseconds retryPeriod) {
    return {retryPeriod, [this](const support::Error& why) { Add("lost:" + why.Message()); },
            [this] { Add("back"); }};
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

struct ScriptedRead {
  Bytes bytes;
  Ending ending = Ending::kDone;
  std::string err;
};

// A device that reads what it is scripted to and, with its script used up,
// waits for Wake up to `quietAfter` (then a quiet read). Its writes take
// everything, or with `writesWait` wait for Wake.
class FakeDevice final : public Device {
 public:
  FakeDevice(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}

  void Script(ScriptedRead read) {
    std::lock_guard lock(mutex_);
    reads_.push_back(std::move(read));
  }
  void WritesWait() { writesWait_ = true; }
  // Every write fails at once with `err`, the device staying.
  void WritesFail(std::string err) {
    std::lock_guard lock(mutex_);
    writeError_ = std::move(err);
  }
  std::chrono::milliseconds LastWriteLimit() const { return lastWriteLimit_; }

  Transfer Read(std::span<std::uint8_t> buffer,
                std::chrono::steady_clock::time_point /*deadline*/) override {
    std::unique_lock lock(mutex_);
    if (reads_.empty()) {
      const bool woken = changed_.wait_for(lock, quietAfter_, [&] { return woken_; });
      return {0, woken ? Ending::kWoken : Ending::kDone, {}};
    }
    ScriptedRead read = std::move(reads_.front());
    reads_.pop_front();
    std::copy(read.bytes.begin(), read.bytes.end(), buffer.begin());
    return {read.bytes.size(), read.ending,
            read.err.empty() ? support::Error() : support::Error(read.err)};
  }

  Transfer Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit) override {
    journal_.Add("write:" + name_);
    lastWriteLimit_ = limit;
    std::unique_lock lock(mutex_);
    if (!writeError_.empty())
      return {0, Ending::kFailed, support::Error(writeError_)};
    if (!writesWait_)
      return {bytes.size(), Ending::kDone, {}};
    changed_.wait(lock, [&] { return woken_; });
    journal_.Add("write left:" + name_);
    return {0, Ending::kWoken, {}};
  }

  void Wake() override {
    std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }

  support::Error Release() override {
    journal_.Add("release:" + name_);
    return {};
  }

 private:
  const std::string name_;
  Journal& journal_;
  const std::chrono::milliseconds quietAfter_{10};
  std::atomic<bool> writesWait_{false};
  std::atomic<std::chrono::milliseconds> lastWriteLimit_{};
  std::mutex mutex_;
  std::string writeError_;
  std::condition_variable changed_;
  std::deque<ScriptedRead> reads_;
  bool woken_ = false;
};

// Opens devices "dev1", "dev2", ... in turn. Refusals given come first, one
// per open; with none left and no device made, the last refusal holds.
class FakeOpener {
 public:
  explicit FakeOpener(Journal& journal) : journal_(journal) {}

  // The device that the next successful open hands out, made now so that
  // the test can script it.
  FakeDevice& Next() {
    std::lock_guard lock(mutex_);
    pending_ = std::make_unique<FakeDevice>("dev" + std::to_string(++made_), journal_);
    return *pending_;
  }
  // The next open fails with `text`; `missing`: as a port that no device has.
  void Refuse(std::string text, bool missing = false) {
    std::lock_guard lock(mutex_);
    refusals_.push_back({std::move(text), missing});
  }

  DeviceOpenResult Open(const PortConfig&) {
    std::lock_guard lock(mutex_);
    journal_.Add("open");
    if (!refusals_.empty()) {
      lastRefusal_ = refusals_.front();
      refusals_.pop_front();
    } else if (pending_) {
      return {std::move(pending_), {}};
    }
    return {nullptr, support::Error(lastRefusal_.text), lastRefusal_.missing};
  }

  // A stream on the first device, which the opener then opens again.
  std::unique_ptr<DeviceStream> Stream(std::chrono::nanoseconds readTimeout,
                                       std::unique_ptr<PortClaim> claim = nullptr,
                                       std::int32_t baud = 9600) {
    auto first = Open(PortConfig{});
    return std::make_unique<DeviceStream>(
        PortConfig{"COM9", baud, readTimeout}, "COM9", std::move(first.device),
        [this](const PortConfig& c) { return Open(c); }, std::move(claim));
  }

 private:
  Journal& journal_;
  std::mutex mutex_;
  std::unique_ptr<FakeDevice> pending_;
  struct Refusal {
    std::string text;
    bool missing = false;
  };
  std::deque<Refusal> refusals_;
  Refusal lastRefusal_{"no device"};
  int made_ = 0;
};

// A claim on the port that notes when it is given up.
class NotedClaim final : public PortClaim {
 public:
  explicit NotedClaim(Journal& journal) : journal_(journal) {}
  ~NotedClaim() override { journal_.Add("claim given up"); }

 private:
  Journal& journal_;
};

class DeviceStreamTest : public ::testing::Test {
 protected:
  // A stream whose first device went at its first read: the port is away.
  std::unique_ptr<DeviceStream> AwayStream(std::chrono::nanoseconds readTimeout,
                                           std::chrono::nanoseconds retryPeriod) {
    opener_.Next().Script({{}, Ending::kGone, "gone"});
    auto port = opener_.Stream(readTimeout);
    port->SetAwayHandling(journal_.Handling(retryPeriod));
    Bytes buffer(3);
    EXPECT_EQ(port->Read(buffer).err.Message(), "gone");  // the call that found it
    return port;
  }

  Journal journal_;
  FakeOpener opener_{journal_};
};

// The device goes while a write waits inside it: the write is woken and
// fails, and only then is the device let go and the loss reported.
TEST_F(DeviceStreamTest, VanishedDeviceIsLetGoOnceTheOtherDirectionHasLeft) {
  FakeDevice& dev = opener_.Next();
  dev.WritesWait();
  dev.Script({{}, Ending::kGone, "read COM9: hung up"});
  auto port = opener_.Stream(100ms);
  port->SetAwayHandling(journal_.Handling(1h));

  auto write = std::async(std::launch::async, [&] { return port->Write(Bytes{1, 2}); });
  ASSERT_TRUE(journal_.WaitFor("write:dev1", 10s));
  Bytes buffer(4);
  const IoResult read = port->Read(buffer);
  EXPECT_EQ(read.err.Message(), "read COM9: hung up");
  ASSERT_EQ(write.wait_for(10s), std::future_status::ready);
  const IoResult written = write.get();

  EXPECT_NE(written.err.Message().find("the port is away"), std::string::npos)
      << written.err.Message();
  EXPECT_EQ(journal_.Entries(),
            (std::vector<std::string>{"open", "write:dev1", "write left:dev1", "release:dev1",
                                      "lost:read COM9: hung up"}));
}

// While away, a read waits out its timeout making the tries that fall due in
// it; a refused try keeps the port away and tells why; the read that gets the
// new device goes on reading from it.
TEST_F(DeviceStreamTest, AwayReadTriesWhenDueAndReadsOnFromTheNewDevice) {
  auto port = AwayStream(1s, 10ms);
  opener_.Refuse("open COM9: in use by another program");
  opener_.Next().Script({{7, 8, 9}, Ending::kDone, ""});
  Bytes buffer(3);
  const IoResult read = port->Read(buffer);
  EXPECT_FALSE(read.err) << read.err.Message();
  EXPECT_EQ(read.count, 3u);
  EXPECT_EQ(buffer, (Bytes{7, 8, 9}));
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"open", "release:dev1", "lost:gone",
                                                          "open", "open", "back"}));
}

// A try that found the port but could not have it says why in the errors
// while away; a port still missing needs no more words than "away". Missing
// is what the open says it is, whatever the words of its text.
TEST_F(DeviceStreamTest, RefusedTryIsTheReasonThePortStaysAway) {
  struct Case {
    std::string refusal;
    bool missing;
    std::string says;  // after "read COM9: " and "write COM9: "
  };
  const Case cases[] = {
      {"open COM9: not a terminal", false, "the port is away (open COM9: not a terminal)"},
      {PortMissing().err.Message(), true, "the port is away"},
      {"Le fichier spécifié est introuvable.", true, "the port is away"},
  };
  auto port = AwayStream(30ms, 0ms);
  for (const Case& c : cases) {
    opener_.Refuse(c.refusal, c.missing);
    Bytes buffer(3);
    // Tries fall due within the read's 30 ms, and are refused.
    EXPECT_EQ(port->Read(buffer).err.Message(), "read COM9: " + c.says);
    EXPECT_EQ(port->Write(buffer).err.Message(), "write COM9: " + c.says);
  }
}

// Bytes and an error never come together; what is held back is the old
// device's and goes with it.
TEST_F(DeviceStreamTest, ErrorBehindBytesComesNextUnlessTheDeviceWasReplaced) {
  FakeDevice& dev = opener_.Next();
  dev.Script({{1, 2}, Ending::kFailed, "parity"});
  dev.Script({{3}, Ending::kGone, "gone"});
  auto port = opener_.Stream(30ms);
  port->SetAwayHandling(journal_.Handling(0ms));
  Bytes buffer(4);

  IoResult read = port->Read(buffer);
  EXPECT_EQ(read.count, 2u);
  EXPECT_FALSE(read.err);
  read = port->Read(buffer);
  EXPECT_EQ(read.count, 0u);
  EXPECT_EQ(read.err.Message(), "parity");
  read = port->Read(buffer);  // a plain failure did not send the port away
  EXPECT_EQ(read.count, 1u);
  EXPECT_FALSE(read.err);
  EXPECT_EQ(journal_.IndexOf("lost:gone"), 2);

  // A write takes the new device before the next read: the old loss is not reported.
  opener_.Next().Script({{4, 5}, Ending::kDone, ""});
  std::this_thread::sleep_for(5ms);  // a try falls due 1 ms after the loss
  EXPECT_FALSE(port->Write(Bytes{9}).err);
  read = port->Read(buffer);
  EXPECT_FALSE(read.err) << read.err.Message();
  EXPECT_EQ(read.count, 2u);
  EXPECT_EQ(buffer[0], 4);
}

// A read that fails takes its read timeout like a quiet one, however the
// device failed and however fast, so that a caller that reads again at once
// cannot spin on an error that persists.
TEST_F(DeviceStreamTest, FailingReadReturnsNoSoonerThanItsTimeout) {
  struct Case {
    const char* what;
    ScriptedRead read;
    int readsBefore;  // that return the bytes ahead of the error
    std::string err;
  };
  const Case cases[] = {
      {"an error at once", {{}, Ending::kFailed, "read COM9: framing"}, 0, "read COM9: framing"},
      {"an error behind bytes",
       {{1, 2}, Ending::kFailed, "read COM9: overrun"},
       1,
       "read COM9: overrun"},
      {"a device gone", {{}, Ending::kGone, "read COM9: hung up"}, 0, "read COM9: hung up"},
  };
  constexpr auto kReadTimeout = 100ms;
  for (const Case& c : cases) {
    Journal journal;
    FakeOpener opener(journal);
    opener.Next().Script(c.read);
    auto port = opener.Stream(kReadTimeout);
    port->SetAwayHandling(journal.Handling(1h));
    Bytes buffer(4);
    for (int k = 0; k < c.readsBefore; ++k)
      EXPECT_FALSE(port->Read(buffer).err) << c.what;
    const auto start = std::chrono::steady_clock::now();
    const IoResult read = port->Read(buffer);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(read.err.Message(), c.err) << c.what;
    EXPECT_EQ(read.count, 0u) << c.what;
    EXPECT_GE(took, kReadTimeout) << c.what;
  }
}

TEST_F(DeviceStreamTest, CloseEndsTheWaitOfAFailedReadAtOnce) {
  opener_.Next().Script({{}, Ending::kFailed, "read COM9: framing"});
  auto port = opener_.Stream(60s);
  Bytes buffer(3);
  auto read = std::async(std::launch::async, [&] { return port->Read(buffer); });
  ASSERT_EQ(read.wait_for(50ms), std::future_status::timeout) << "a failed read did not wait";
  EXPECT_FALSE(port->Close());
  ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(read.get().err.Message(), "read COM9: framing");
}

// The device is given the write's time on the wire at the stream's rate, ten
// bit periods a byte rounded up to the millisecond, and one second more.
TEST_F(DeviceStreamTest, WriteIsGivenItsTimeOnTheWireAndASecond) {
  struct Case {
    std::int32_t baud;
    std::size_t bytes;
    std::chrono::milliseconds limit;
  };
  const Case cases[] = {
      {9600, 6, 1007ms},       // a poll: 6.25 ms
      {9600, 23, 1024ms},      // 23.96 ms
      {19200, 192, 1100ms},    // 100 ms exactly
      {115200, 1000, 1087ms},  // 86.8 ms
      {1, 3, 31000ms},         // 30 s
  };
  for (const Case& c : cases) {
    Journal journal;
    FakeOpener opener(journal);
    FakeDevice& device = opener.Next();
    auto port = opener.Stream(5ms, nullptr, c.baud);
    EXPECT_FALSE(port->Write(Bytes(c.bytes, 0x55)).err);
    EXPECT_EQ(device.LastWriteLimit(), c.limit) << c.bytes << " bytes at " << c.baud;
  }
}

// A write that fails (one that ran past its limit, say) is no sign of a
// device gone: the stream keeps it, and the next write goes to it.
TEST_F(DeviceStreamTest, FailedWriteKeepsTheDevice) {
  FakeDevice& dev = opener_.Next();
  dev.WritesFail("write COM9: timed out");
  auto port = opener_.Stream(5ms);
  port->SetAwayHandling(journal_.Handling(0ms));
  EXPECT_EQ(port->Write(Bytes{1}).err.Message(), "write COM9: timed out");
  std::this_thread::sleep_for(5ms);  // a try would fall due 1 ms after a loss
  EXPECT_EQ(port->Write(Bytes{2}).err.Message(), "write COM9: timed out");
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"open", "write:dev1", "write:dev1"}));
}

TEST_F(DeviceStreamTest, CloseEndsAReadWaitingWhileAway) {
  auto port = AwayStream(1s, 1h);
  Bytes buffer(3);
  auto read = std::async(std::launch::async, [&] { return port->Read(buffer); });
  ASSERT_EQ(read.wait_for(50ms), std::future_status::timeout) << "an away read did not wait";
  EXPECT_FALSE(port->Close()) << "the device was let go already; nothing to fail";
  ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(read.get().err.Message(), "read COM9: the port is closed");
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"open", "release:dev1", "lost:gone"}));
}

TEST_F(DeviceStreamTest, CloseReleasesOnceAndLaterCallsFail) {
  opener_.Next();
  auto port = opener_.Stream(30ms);
  EXPECT_FALSE(port->Close());
  EXPECT_EQ(port->Close().Message(), "close COM9: the port is already closed");
  Bytes buffer(2);
  EXPECT_EQ(port->Read(buffer).err.Message(), "read COM9: the port is closed");
  EXPECT_EQ(port->Write(buffer).err.Message(), "write COM9: the port is closed");
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"open", "release:dev1"}));
}

// The claim outlives every device of the stream, however it ends: given up
// by Close (or by dropping the stream) after the device, never while the
// port is away or when it comes back.
enum class ClaimEnd { kClosedOpen, kClosedAway, kClosedBack, kDropped };

struct ClaimCase {
  const char* title;
  ClaimEnd end;
  std::vector<std::string> journal;
  friend void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.title; }
};

class StreamClaim : public DeviceStreamTest, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(StreamClaim, IsGivenUpLastAndOnlyAtTheEnd) {
  const ClaimEnd end = GetParam().end;
  const bool goesAway = end == ClaimEnd::kClosedAway || end == ClaimEnd::kClosedBack;
  FakeDevice& first = opener_.Next();
  if (goesAway)
    first.Script({{}, Ending::kGone, "gone"});
  auto port = opener_.Stream(30ms, std::make_unique<NotedClaim>(journal_));
  port->SetAwayHandling(journal_.Handling(0ms));
  Bytes buffer(2);
  if (goesAway) {
    EXPECT_EQ(port->Read(buffer).err.Message(), "gone");
  }
  if (end == ClaimEnd::kClosedBack) {
    opener_.Next();
    std::this_thread::sleep_for(5ms);  // a try falls due 1 ms after the loss
    EXPECT_FALSE(port->Write(buffer).err);
  }
  if (end == ClaimEnd::kDropped) {
    port.reset();
  } else {
    EXPECT_FALSE(port->Close());
  }
  EXPECT_EQ(journal_.Entries(), GetParam().journal);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StreamClaim,
    ::testing::Values(
        ClaimCase{"ClosedOpen", ClaimEnd::kClosedOpen, {"open", "release:dev1", "claim given up"}},
        ClaimCase{"ClosedAway",
                  ClaimEnd::kClosedAway,
                  {"open", "release:dev1", "lost:gone", "claim given up"}},
        ClaimCase{"ClosedBack",
                  ClaimEnd::kClosedBack,
                  {"open", "release:dev1", "lost:gone", "open", "back", "write:dev2",
                   "release:dev2", "claim given up"}},
        ClaimCase{"Dropped", ClaimEnd::kDropped, {"open", "release:dev1", "claim given up"}}),
    [](const auto& info) { return std::string(info.param.title); });

// A stream that never opened gives its claim up at once.
TEST_F(DeviceStreamTest, ClaimOfAPortThatDoesNotOpenIsGivenUp) {
  opener_.Refuse("open COM9: busy");
  const OpenResult opened = OpenStream(
      PortConfig{"COM9", 9600, 5ms}, [this](const PortConfig& c) { return opener_.Open(c); },
      std::make_unique<NotedClaim>(journal_));
  EXPECT_EQ(opened.stream, nullptr);
  EXPECT_EQ(opened.err.Message(), "open COM9: busy");
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"open", "claim given up"}));
}

}  // namespace
}  // namespace serialport::detail
