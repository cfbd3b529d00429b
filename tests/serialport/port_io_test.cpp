// Read and Write of the POSIX serial port against the master side of a pseudo-terminal.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serialport/device.h"
#include "serialport/port.h"
#include "support/bytes.h"
#include "tests/common/pty_pair.h"
#include "tests/serialport/port_test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using port_test::Config;
using port_test::OpenOrFail;
using support::Bytes;

// A port on the slave side; the test plays the device on the master side.
class PortIoTest : public testing::Test {
 protected:
  void Open(std::chrono::nanoseconds readTimeout) {
    if (port_)
      port_->Close();
    port_ = OpenOrFail(Config(pty_.SlavePath(), 9600, readTimeout));
    ASSERT_NE(port_, nullptr);
  }

  // One Read into a buffer of `size`; the bytes that came, and how long it took.
  struct Timed {
    Bytes bytes;
    support::Error err;
    Clock::duration took;
  };
  Timed TimedRead(std::size_t size) {
    Bytes buffer(size);
    const auto start = Clock::now();
    auto [count, err] = port_->Read(buffer);
    const auto took = Clock::now() - start;
    buffer.resize(count);
    return {buffer, err, took};
  }

  // Writes `bytes` on the master side after `delay`, from another thread.
  std::jthread WriteLater(Bytes bytes, std::chrono::milliseconds delay) {
    return std::jthread([this, bytes = std::move(bytes), delay] {
      std::this_thread::sleep_for(delay);
      pty_.Write(bytes);
    });
  }

  fixtures::PtyPair pty_;
  std::shared_ptr<serialport::PortStream> port_;
};

TEST_F(PortIoTest, QuietLineGivesNothingAfterTheReadTimeout) {
  ASSERT_NO_FATAL_FAILURE(Open(5ms));
  const Timed read = TimedRead(3);
  EXPECT_FALSE(read.err) << read.err.Message();
  EXPECT_TRUE(read.bytes.empty());
  EXPECT_GE(read.took, 5ms);
  EXPECT_LT(read.took, 1s);
}

// Below a whole millisecond the limit is one millisecond: never a read that
// cannot wait, never an endless one.
TEST_F(PortIoTest, TimeoutBelowOneMillisecondWaitsOneMillisecond) {
  for (const std::chrono::nanoseconds timeout : {0ns, 999'000ns, -5'000'000ns}) {
    ASSERT_NO_FATAL_FAILURE(Open(timeout));
    const Timed read = TimedRead(3);
    EXPECT_FALSE(read.err) << timeout.count();
    EXPECT_TRUE(read.bytes.empty());
    EXPECT_GE(read.took, 1ms) << timeout.count();
    EXPECT_LT(read.took, 1s) << timeout.count();
  }
}

// Bytes that come part-way leave a wait for the rest of the time, which is no
// whole number of milliseconds; the read must still last its full timeout.
TEST_F(PortIoTest, ReadWithBytesPartWayIsNeverEarly) {
  using Micros = std::chrono::microseconds;
  const std::vector<Micros> schedules[] = {
      {Micros(300)},
      {Micros(2'500), Micros(7'700), Micros(13'100)},
      {Micros(19'600)},
  };
  ASSERT_NO_FATAL_FAILURE(Open(20ms));
  for (const auto& schedule : schedules) {
    Bytes written;
    std::jthread writer([&] {
      const auto start = Clock::now();
      for (const Micros at : schedule) {
        std::this_thread::sleep_until(start + at);
        written.push_back(static_cast<std::uint8_t>(written.size() + 1));
        pty_.Write({written.back()});
      }
    });
    const Timed read = TimedRead(32);
    writer.join();
    EXPECT_FALSE(read.err) << read.err.Message();
    EXPECT_GE(read.took, 20ms) << schedule.size() << " bytes, the last at "
                               << schedule.back().count() << " us";
    // A writer late on a busy machine may miss the read; never a wrong byte.
    ASSERT_LE(read.bytes.size(), written.size());
    EXPECT_TRUE(std::equal(read.bytes.begin(), read.bytes.end(), written.begin()));
    TimedRead(32);  // takes what came too late
  }
}

TEST_F(PortIoTest, ReturnsAsSoonAsTheBufferIsFull) {
  ASSERT_NO_FATAL_FAILURE(Open(1500ms));
  auto writer = WriteLater({1, 2, 3}, 20ms);
  const Timed read = TimedRead(3);
  EXPECT_FALSE(read.err);
  EXPECT_EQ(read.bytes, (Bytes{1, 2, 3}));
  EXPECT_LT(read.took, 1s);  // far short of the 1.5 s limit
}

TEST_F(PortIoTest, BytesWaitingBeforeTheCallComeFirst) {
  ASSERT_NO_FATAL_FAILURE(Open(500ms));
  pty_.Write({0xAA, 0xBB});
  std::this_thread::sleep_for(20ms);
  auto writer = WriteLater({0xCC, 0xDD, 0xEE}, 20ms);
  const Timed read = TimedRead(5);
  EXPECT_FALSE(read.err);
  EXPECT_EQ(read.bytes, (Bytes{0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
}

TEST_F(PortIoTest, ReplySplitOverTwoWritesArrivesWhole) {
  ASSERT_NO_FATAL_FAILURE(Open(500ms));
  Bytes reply(23);
  std::iota(reply.begin(), reply.end(), std::uint8_t{1});
  auto first = WriteLater(Bytes(reply.begin(), reply.begin() + 10), 5ms);
  auto second = WriteLater(Bytes(reply.begin() + 10, reply.end()), 40ms);
  const Timed read = TimedRead(reply.size());
  EXPECT_FALSE(read.err);
  EXPECT_EQ(read.bytes, reply);
}

TEST_F(PortIoTest, PartOfABufferComesBackAtTheTimeout) {
  ASSERT_NO_FATAL_FAILURE(Open(50ms));
  pty_.Write({7, 8});
  const Timed read = TimedRead(5);
  EXPECT_FALSE(read.err);
  EXPECT_EQ(read.bytes, (Bytes{7, 8}));
  EXPECT_GE(read.took, 50ms);
}

TEST_F(PortIoTest, EmptyBufferReadsNothingAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Open(1s));
  pty_.Write({1});
  const Timed read = TimedRead(0);
  EXPECT_FALSE(read.err);
  EXPECT_TRUE(read.bytes.empty());
  EXPECT_LT(read.took, 500ms);
  EXPECT_EQ(TimedRead(1).bytes, Bytes{1});  // the byte is still there
}

TEST_F(PortIoTest, EveryByteValuePassesUnchangedBothWays) {
  ASSERT_NO_FATAL_FAILURE(Open(500ms));
  Bytes all(256);
  std::iota(all.begin(), all.end(), std::uint8_t{0});

  const auto written = port_->Write(all);
  EXPECT_FALSE(written.err);
  EXPECT_EQ(written.count, all.size());
  EXPECT_EQ(pty_.Read(all.size(), 2s), all);

  pty_.Write(all);
  Bytes received;
  while (received.size() < all.size()) {
    const Timed read = TimedRead(all.size() - received.size());
    ASSERT_FALSE(read.err) << read.err.Message();
    ASSERT_FALSE(read.bytes.empty()) << "stopped after " << received.size();
    received.insert(received.end(), read.bytes.begin(), read.bytes.end());
  }
  EXPECT_EQ(received, all);
}

TEST_F(PortIoTest, OtherEndClosingIsAnErrorNotAQuietLine) {
  ASSERT_NO_FATAL_FAILURE(Open(5ms));
  pty_.CloseMaster();
  const Timed read = TimedRead(3);
  EXPECT_TRUE(read.err);
  EXPECT_TRUE(read.bytes.empty());
  EXPECT_TRUE(port_->Write(Bytes{1}).err);
}

// The read fails, and like every failing read it takes its timeout.
TEST_F(PortIoTest, OtherEndClosingFailsAWaitingRead) {
  ASSERT_NO_FATAL_FAILURE(Open(300ms));
  std::jthread closer([this] {
    std::this_thread::sleep_for(30ms);
    pty_.CloseMaster();
  });
  const Timed read = TimedRead(3);
  EXPECT_TRUE(read.err);
  EXPECT_TRUE(read.bytes.empty());
  EXPECT_GE(read.took, 300ms);
}

struct AfterFullCase {
  const char* name;
  Bytes waiting;    // come in after the full read, before the next
  Bytes later;      // come in part-way through the next read
  bool farEndGoes;  // the far end closes after the full read
  Bytes want;
  bool wantError;
  bool wantWholeTimeout;  // the read lasts its read timeout, never less
};

void PrintTo(const AfterFullCase& c, std::ostream* out) {
  *out << c.name;
}

class AfterAFullRead : public PortIoTest, public testing::WithParamInterface<AfterFullCase> {};

// A read after one that filled its buffer reads what is waiting before it
// waits; what it then finds must end it as a read that waited first would.
TEST_P(AfterAFullRead, NextReadEndsAsIfItHadWaitedFirst) {
  constexpr auto kTimeout = 100ms;
  const AfterFullCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(kTimeout));
  const Bytes full = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  pty_.Write(full);
  ASSERT_EQ(TimedRead(full.size()).bytes, full);
  if (!c.waiting.empty())
    pty_.Write(c.waiting);
  if (c.farEndGoes)
    pty_.CloseMaster();
  std::this_thread::sleep_for(20ms);  // the bytes reach the port's queue
  std::jthread writer;
  if (!c.later.empty())
    writer = WriteLater(c.later, 30ms);
  const Timed read = TimedRead(full.size());
  writer = {};
  EXPECT_EQ(read.bytes, c.want);
  EXPECT_EQ(static_cast<bool>(read.err), c.wantError) << read.err.Message();
  if (c.wantWholeTimeout)
    EXPECT_GE(read.took, kTimeout);
  else
    EXPECT_LT(read.took, kTimeout);
}

INSTANTIATE_TEST_SUITE_P(
    PortIo, AfterAFullRead,
    testing::Values(AfterFullCase{"QuietLine", {}, {}, false, {}, false, true},
                    AfterFullCase{"FewerWaiting", {1, 2, 3}, {}, false, {1, 2, 3}, false, true},
                    AfterFullCase{"BytesPartWay", {}, {4, 5}, false, {4, 5}, false, true},
                    AfterFullCase{"WaitingThenPartWay", {1}, {2, 3}, false, {1, 2, 3}, false, true},
                    AfterFullCase{"FullAgain",
                                  {1, 2, 3, 4, 5, 6, 7, 8, 9},
                                  {},
                                  false,
                                  {1, 2, 3, 4, 5, 6, 7, 8},
                                  false,
                                  false},
                    // A vanished device is an error, never a quiet line; like every
                    // failing read it takes its timeout.
                    AfterFullCase{"FarEndGone", {}, {}, true, {}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Wake ends every later read of a device, also one that would find bytes
// waiting without a wait.
TEST_F(PortIoTest, WokenDeviceEndsTheNextReadThoughBytesWait) {
  using serialport::detail::Ending;
  serialport::detail::DeviceOpenResult opened =
      serialport::detail::OpenDevice(Config(pty_.SlavePath(), 9600, 100ms));
  ASSERT_NE(opened.device, nullptr) << opened.err.Message();
  pty_.Write(Bytes(12, 0x5A));
  std::this_thread::sleep_for(20ms);
  Bytes buffer(4);
  const auto first = opened.device->Read(buffer, Clock::now() + 1s);
  ASSERT_EQ(first.count, buffer.size());  // full: the next read looks before it waits
  opened.device->Wake();
  const auto second = opened.device->Read(buffer, Clock::now() + 1s);
  EXPECT_EQ(second.ending, Ending::kWoken);
  EXPECT_EQ(second.count, 0u);
}

// One thread reads while another writes; neither direction waits for the other.
TEST_F(PortIoTest, ReadAndWriteRunAtTheSameTime) {
  ASSERT_NO_FATAL_FAILURE(Open(20ms));
  Bytes toPort(4000), fromPort(4000);
  std::iota(toPort.begin(), toPort.end(), std::uint8_t{3});
  std::iota(fromPort.begin(), fromPort.end(), std::uint8_t{5});

  Bytes portReceived;
  std::jthread reader([&] {
    const auto deadline = Clock::now() + 10s;
    while (portReceived.size() < toPort.size() && Clock::now() < deadline) {
      Bytes buffer(64);
      auto [count, err] = port_->Read(buffer);
      if (err)
        break;
      portReceived.insert(portReceived.end(), buffer.begin(),
                          buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
  });
  std::jthread portWriter([&] {
    for (std::size_t at = 0; at < fromPort.size(); at += 100) {
      const auto chunk = std::span(fromPort).subspan(at, 100);
      if (port_->Write(chunk).err)
        break;
    }
  });
  std::jthread deviceWriter([&] {
    for (std::size_t at = 0; at < toPort.size(); at += 50) {
      pty_.Write(Bytes(toPort.begin() + static_cast<std::ptrdiff_t>(at),
                       toPort.begin() + static_cast<std::ptrdiff_t>(at + 50)));
    }
  });
  const Bytes deviceReceived = pty_.Read(fromPort.size(), 10s);
  reader.join();
  EXPECT_EQ(deviceReceived, fromPort);
  EXPECT_EQ(portReceived, toPort);
}

TEST_F(PortIoTest, WriteIsNotHeldUpByAWaitingRead) {
  ASSERT_NO_FATAL_FAILURE(Open(1500ms));
  std::atomic<bool> readDone = false;
  std::jthread reader([&] {
    TimedRead(1);
    readDone = true;
  });
  std::this_thread::sleep_for(20ms);
  const auto written = port_->Write(Bytes{9, 9});
  EXPECT_FALSE(written.err);
  EXPECT_EQ(pty_.Read(2, 1s), (Bytes{9, 9}));
  EXPECT_FALSE(readDone);  // the read, on a quiet line, still waits
}

}  // namespace
