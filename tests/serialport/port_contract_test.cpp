// The contract of serialport/port.h, against a real port on each platform: a
// pseudo-terminal behind a link on POSIX, a COM port under Wine whose far end
// a helper on the host plays. The same cases run on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "serialport/port.h"
#include "support/bytes.h"
#include "tests/serialport/far_end.h"
#include "tests/serialport/handle_count.h"

namespace port_test {
namespace {

using namespace std::chrono_literals;
using serialport::IoResult;
using serialport::PortStream;
using support::Bytes;
using Clock = std::chrono::steady_clock;

// The outcome of one Read, kept.
struct ReadOutcome {
  Bytes bytes;
  std::string err;  // empty: no error
};

ReadOutcome ReadOnce(PortStream& port, std::size_t size) {
  Bytes buffer(size);
  const IoResult r = port.Read(buffer);
  buffer.resize(r.count);
  return {buffer, r.err.Message()};
}

// What the stream reported through its away handling.
class AwayLog {
 public:
  serialport::AwayHandling Handling(std::chrono::nanoseconds retryPeriod) {
    return {retryPeriod, [this](const support::Error& why) { Add("lost:" + why.Message()); },
            [this] { Add("back"); }};
  }

  // Waits until `count` events have come; false when `timeout` passed first.
  bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// A call on another thread. One that does not end in time fails the test
// and ends the test program, which could not go on with a call hanging.
template <class Result>
class Background {
 public:
  template <class Call>
  explicit Background(Call call) : future_(std::async(std::launch::async, std::move(call))) {}

  Result EndsWithin(std::chrono::milliseconds timeout, std::string_view what) {
    if (future_.wait_for(timeout) != std::future_status::ready) {
      ADD_FAILURE() << what << " did not end";
      std::fflush(stdout);
      std::_Exit(1);
    }
    return future_.get();
  }

 private:
  std::future<Result> future_;
};

class PortContract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    far_ = MakeFarEnd(why);
    if (!far_)
      GTEST_SKIP() << why;
  }

  std::shared_ptr<PortStream> Open(std::chrono::nanoseconds readTimeout, std::int32_t baud = 9600) {
    auto [stream, err] = serialport::openPortStream({far_->PortName(), baud, readTimeout});
    EXPECT_FALSE(err) << err.Message();
    return stream;
  }

  std::unique_ptr<FarEnd> far_;
};

// The error comes with the next read, which takes its read timeout as every
// failing read does.
TEST_F(PortContract, BytesBeforeAnErrorComeFirstAndTheErrorOnTheNextRead) {
  auto port = Open(1s);
  ASSERT_NE(port, nullptr);
  far_->Send({1, 2, 3});
  ASSERT_TRUE(far_->WaitInputQueue(3, 10s));
  Background<ReadOutcome> read([&] { return ReadOnce(*port, 10); });
  // The read holds the bytes, and waits for more, when the device goes.
  ASSERT_TRUE(far_->WaitInputQueue(0, 10s));
  far_->Unplug();

  const ReadOutcome first = read.EndsWithin(30s, "the read, when the device went,");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.bytes, (Bytes{1, 2, 3}));
  const auto start = Clock::now();
  const ReadOutcome next = ReadOnce(*port, 10);
  EXPECT_NE(next.err, "");
  EXPECT_TRUE(next.bytes.empty());
  EXPECT_GE(Clock::now() - start, 1s) << "a failing read did not wait out its timeout";
}

// A far end that takes no more bytes (a stalled gateway, a virtual port whose
// other side is not read): the write fails once its bytes' time on the wire
// and a second have passed, as a failed write and not a device gone, and
// drops what it left, so that the next write goes out at once.
TEST_F(PortContract, StalledWriteFailsAfterItsTimeOnTheWireAndDropsWhatItLeft) {
  constexpr std::int32_t kBaud = 921600;
  const Bytes flood(128 << 10, 0x55);  // more than the far end's queue takes
  // 131072 bytes of ten bit periods at 921600 baud: 1422.2 ms, and a second.
  constexpr auto kLimit = 2423ms;
  auto port = Open(50ms, kBaud);
  ASSERT_NE(port, nullptr);
  AwayLog away;
  port->SetAwayHandling(away.Handling(1h));

  const auto start = Clock::now();
  Background<IoResult> write([&] { return port->Write(flood); });
  const IoResult stalled = write.EndsWithin(kLimit + 30s, "the stalled write");
  const auto took = Clock::now() - start;
  EXPECT_NE(stalled.err.Message().find("timed out after 2423 ms"), std::string::npos)
      << stalled.err.Message();
  EXPECT_LT(stalled.count, flood.size());
  // Not before its time; the system's timers may round a few milliseconds.
  EXPECT_GE(took, kLimit - 20ms);

  const Bytes frame{0x01, 0x40, 0x00, 0x00, 0x00, 0x0C};
  const IoResult next = port->Write(frame);
  EXPECT_FALSE(next.err) << next.err.Message();
  EXPECT_EQ(next.count, frame.size());
  // The far end reads again: the frame comes whole and last, behind nothing
  // but what was left of the flood.
  const Bytes got = far_->Receive(flood.size() + frame.size(), 1s);
  ASSERT_GE(got.size(), frame.size());
  const auto frameAt = got.end() - static_cast<std::ptrdiff_t>(frame.size());
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), frameAt));
  EXPECT_TRUE(std::all_of(got.begin(), frameAt, [](std::uint8_t b) { return b == 0x55; }));
  EXPECT_TRUE(away.Events().empty()) << "a stalled write sent the port away";
  EXPECT_FALSE(port->Close());
}

// Each call could only end by Close: a long read timeout on a quiet line, and
// a write that the far end never takes in.
TEST_F(PortContract, CloseEndsACallUnderWayWhichFails) {
  struct Case {
    const char* call;
    std::function<IoResult(PortStream&)> run;
    std::size_t limit;  // fewer bytes than this moved
  };
  const Bytes flood(4 << 20, 0x55);
  const Case cases[] = {
      {"read",
       [](PortStream& p) {
         Bytes b(3);
         return p.Read(b);
       },
       1},
      {"write", [&](PortStream& p) { return p.Write(flood); }, flood.size()},
  };
  for (const Case& c : cases) {
    auto port = Open(60s);
    ASSERT_NE(port, nullptr);
    Background<IoResult> call([&] { return c.run(*port); });
    std::this_thread::sleep_for(300ms);  // well inside its wait by now
    Background<support::Error> close([&] { return port->Close(); });

    const support::Error closed = close.EndsWithin(30s, "Close");
    EXPECT_FALSE(closed) << closed.Message();
    const IoResult ended = call.EndsWithin(30s, c.call);
    EXPECT_TRUE(ended.err) << c.call;
    EXPECT_LT(ended.count, c.limit) << c.call;
  }
}

TEST_F(PortContract, SecondCloseAndLaterCallsFail) {
  auto port = Open(5ms);
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(port->Close());
  EXPECT_TRUE(port->Close());
  const ReadOutcome read = ReadOnce(*port, 4);
  EXPECT_NE(read.err, "");
  EXPECT_TRUE(read.bytes.empty());
  const IoResult written = port->Write(Bytes{1});
  EXPECT_TRUE(written.err);
  EXPECT_EQ(written.count, 0u);
}

// A device that is gone is let go at once; meanwhile reads wait out their
// timeout and writes fail, both saying that the port is away.
TEST_F(PortContract, VanishedDeviceIsLetGoAndTheStreamSaysAway) {
  const std::int64_t handlesBefore = OpenHandleCount();
  auto port = Open(50ms);
  ASSERT_NE(port, nullptr);
  const std::int64_t portHandles = OpenHandleCount() - handlesBefore;
  AwayLog away;
  port->SetAwayHandling(away.Handling(1h));  // no try within the test
  far_->Unplug();
  // The far end may have had handles in this process too.
  const std::int64_t handlesUnplugged = OpenHandleCount();

  const ReadOutcome gone = ReadOnce(*port, 8);
  EXPECT_NE(gone.err, "") << "a vanished device passed for a quiet line";
  ASSERT_TRUE(away.WaitFor(1, 10s));
  EXPECT_EQ(OpenHandleCount(), handlesUnplugged - portHandles) << "the device was not let go";
  const std::vector<std::string> events = away.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].starts_with("lost:") && events[0].size() > 5) << events[0];

  const auto start = Clock::now();
  const ReadOutcome awayRead = ReadOnce(*port, 8);
  EXPECT_GE(Clock::now() - start, 50ms) << "a read while away did not wait out its timeout";
  EXPECT_NE(awayRead.err.find("away"), std::string::npos) << awayRead.err;
  const IoResult awayWrite = port->Write(Bytes{1, 2});
  EXPECT_NE(awayWrite.err.Message().find("away"), std::string::npos) << awayWrite.err.Message();
  EXPECT_EQ(awayWrite.count, 0u);

  EXPECT_FALSE(port->Close());
  EXPECT_EQ(away.Events().size(), 1u);
}

// Reads go on on one thread from before the device goes until bytes come from
// the new one; the write of the main thread reaches the new device too.
TEST_F(PortContract, DeviceThatComesBackIsUsedWithAReadUnderWayMeanwhile) {
  auto port = Open(2s);
  ASSERT_NE(port, nullptr);
  AwayLog away;
  port->SetAwayHandling(away.Handling(50ms));
  std::mutex mutex;
  std::vector<ReadOutcome> reads;
  std::atomic<bool> stop = false;
  std::jthread reader([&] {
    while (!stop) {
      ReadOutcome read = ReadOnce(*port, 4);
      std::lock_guard lock(mutex);
      const bool gotBytes = !read.bytes.empty();
      reads.push_back(std::move(read));
      if (gotBytes)
        return;
    }
  });
  std::this_thread::sleep_for(300ms);  // a read waits on the quiet line
  far_->Unplug();
  ASSERT_TRUE(away.WaitFor(1, 10s)) << "the device was not let go";
  far_->Plug();
  ASSERT_TRUE(away.WaitFor(2, 10s)) << "the new device was not taken";
  const Bytes fromNew{0x4E, 0x45, 0x57, 0x21};
  far_->Send(fromNew);
  const Bytes toNew{0x01, 0x40, 0x00, 0x00, 0x00, 0x0C};
  const IoResult written = port->Write(toNew);
  EXPECT_FALSE(written.err) << written.err.Message();
  EXPECT_EQ(far_->Receive(toNew.size(), 10s), toNew);
  reader.join();  // it ends at the new device's bytes (each read within 2 s)

  const std::vector<std::string> events = away.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].starts_with("lost:")) << events[0];
  EXPECT_EQ(events[1], "back");
  ASSERT_GE(reads.size(), 2u);
  EXPECT_NE(reads.front().err, "") << "the read under way did not fail when the device went";
  EXPECT_TRUE(reads.front().bytes.empty());
  EXPECT_EQ(reads.back().bytes, fromNew);
  EXPECT_EQ(reads.back().err, "");
  for (std::size_t k = 1; k + 1 < reads.size(); ++k)
    EXPECT_NE(reads[k].err.find("away"), std::string::npos) << "read " << k << ": " << reads[k].err;
  EXPECT_FALSE(port->Close());
}

// The port comes back but another program takes it first: it is not forced,
// and the stream takes it once the other lets go. (A program that honours the
// stream's lock file, which it keeps while away, cannot take it at all.)
TEST_F(PortContract, PortTakenMeanwhileIsTakenOnceFreed) {
  auto port = Open(20ms);
  ASSERT_NE(port, nullptr);
  auto [intruder, refused] = OpenAsProgramWithoutLockFiles({far_->PortName(), 9600, 20ms});
  if (intruder)
    GTEST_SKIP() << "this system lets a second opener take a port";
  AwayLog away;
  port->SetAwayHandling(away.Handling(20ms));
  far_->Unplug();
  EXPECT_NE(ReadOnce(*port, 4).err, "");
  ASSERT_TRUE(away.WaitFor(1, 10s));
  far_->Plug();
  auto [holder, err] = OpenAsProgramWithoutLockFiles({far_->PortName(), 9600, 20ms});
  ASSERT_FALSE(err) << err.Message();

  // Tries fall due every 20 ms while the holder has the port.
  for (int k = 0; k < 10; ++k) {
    const ReadOutcome read = ReadOnce(*port, 4);
    EXPECT_NE(read.err.find("away"), std::string::npos) << read.err;
  }
  const Bytes fromHolder{0x02, 0x47};
  EXPECT_FALSE(holder->Write(fromHolder).err);
  EXPECT_EQ(far_->Receive(fromHolder.size(), 10s), fromHolder);
  EXPECT_EQ(away.Events().size(), 1u) << "the port was forced";

  EXPECT_FALSE(holder->Close());
  for (int k = 0; k < 500 && away.Events().size() < 2; ++k)
    ReadOnce(*port, 4);
  ASSERT_EQ(away.Events().size(), 2u) << "the freed port was not taken";
  const Bytes fromPort{0x01, 0x41};
  EXPECT_FALSE(port->Write(fromPort).err);
  EXPECT_EQ(far_->Receive(fromPort.size(), 10s), fromPort);
}

// Many times away and back with no pause between tries: nothing is left open.
TEST_F(PortContract, ManyReturnsLeaveNothingOpen) {
  constexpr int kCycles = 20;
  const std::int64_t handlesBefore = OpenHandleCount();
  auto port = Open(20ms);
  ASSERT_NE(port, nullptr);
  const std::int64_t handlesOpen = OpenHandleCount();
  AwayLog away;
  port->SetAwayHandling(away.Handling(0ms));
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    far_->Unplug();
    for (int k = 0; k < 500 && away.Events().size() < 2u * cycle + 1; ++k)
      ReadOnce(*port, 4);
    ASSERT_EQ(away.Events().size(), 2u * cycle + 1) << "cycle " << cycle;
    far_->Plug();
    for (int k = 0; k < 500 && away.Events().size() < 2u * cycle + 2; ++k)
      ReadOnce(*port, 4);
    ASSERT_EQ(away.Events().size(), 2u * cycle + 2) << "cycle " << cycle;
  }
  EXPECT_EQ(OpenHandleCount(), handlesOpen);
  EXPECT_FALSE(port->Close());
  EXPECT_EQ(OpenHandleCount(), handlesBefore);
}

}  // namespace
}  // namespace port_test
