// The Windows serial-port facility. The cases on an open port need a port
// that sends back what it receives, named by QUORL_TEST_COM: a loopback plug
// on Windows, or under Wine a COM number mapped to a pseudo-terminal whose
// other end echoes (scripts/test-windows.sh sets that up).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>

#include "serialport/device.h"
#include "serialport/port.h"
#include "support/bytes.h"

namespace {

using namespace std::chrono_literals;
using serialport::IoResult;
using serialport::openPortStream;
using serialport::PortStream;
using Clock = std::chrono::steady_clock;

// The device opener, which the stream reopens with, says "missing" by the
// system's error code, whatever the system's words.
TEST(OpenPortStream, MissingPortGivesTheExactText) {
  for (const char* name : {"COM200", R"(\\.\COM201)", R"(C:\no-such-folder\COM1)"}) {
    const auto [stream, err] = openPortStream({name, 9600, 5ms});
    EXPECT_EQ(stream, nullptr) << name;
    EXPECT_EQ(err.Message(), serialport::kPortNotExistText) << name;
    EXPECT_TRUE(serialport::detail::OpenDevice({name, 9600, 5ms}).missing) << name;
  }
}

class LoopbackPort : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("QUORL_TEST_COM");
    if (name == nullptr || *name == '\0')
      GTEST_SKIP() << "QUORL_TEST_COM names no loopback port";
    name_ = name;
  }

  std::shared_ptr<PortStream> Open(std::chrono::nanoseconds readTimeout) {
    Drain();
    auto [stream, err] = openPortStream({name_, 9600, readTimeout});
    EXPECT_FALSE(err) << err.Message();
    return stream;
  }

  // Reads what earlier cases left on the line, with a short timeout.
  void Drain() {
    auto [stream, err] = openPortStream({name_, 9600, 50ms});
    ASSERT_FALSE(err) << err.Message();
    std::uint8_t buf[256];
    while (stream->Read(buf).count > 0) {
    }
    stream->Close();
  }

  // Reads until `want` bytes came, a read came back empty or one failed.
  static support::Bytes ReadUpTo(PortStream& port, std::size_t want) {
    support::Bytes out(want);
    std::size_t got = 0;
    while (got < want) {
      const IoResult r = port.Read(std::span(out).subspan(got));
      EXPECT_FALSE(r.err) << r.err.Message();
      if (r.err || r.count == 0)
        break;
      got += r.count;
    }
    out.resize(got);
    return out;
  }

  std::string name_;
};

TEST_F(LoopbackPort, QuietReadReturnsNothingAfterTheTimeout) {
  struct Case {
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds atLeast;  // below the timeout by the clocks' granularity
  } cases[] = {{5ms, 0ms}, {300ms, 250ms}};
  for (const Case& c : cases) {
    auto port = Open(c.timeout);
    ASSERT_NE(port, nullptr);
    std::uint8_t buf[3];
    const auto start = Clock::now();
    const IoResult r = port->Read(buf);
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.count, 0u) << c.timeout.count();
    EXPECT_FALSE(r.err) << r.err.Message();
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.timeout + 5s);
  }
}

TEST_F(LoopbackPort, FullBufferReturnsBeforeTheTimeout) {
  auto port = Open(20s);
  ASSERT_NE(port, nullptr);
  const support::Bytes sent{0x01, 0x4f, 0x4b};
  ASSERT_EQ(port->Write(sent).count, sent.size());
  std::uint8_t buf[3];
  const auto start = Clock::now();
  const IoResult r = port->Read(buf);
  EXPECT_FALSE(r.err) << r.err.Message();
  ASSERT_EQ(r.count, 3u);
  EXPECT_EQ(support::Bytes(buf, buf + 3), sent);
  EXPECT_LT(Clock::now() - start, 10s);
}

TEST_F(LoopbackPort, WaitingBytesComeFirstThenTheTimeoutEndsTheRead) {
  auto port = Open(200ms);
  ASSERT_NE(port, nullptr);
  const support::Bytes sent{0x17, 0x01, 0x40};
  ASSERT_EQ(port->Write(sent).count, sent.size());
  std::this_thread::sleep_for(500ms);  // the echo is queued before the read starts
  std::uint8_t buf[8];
  const IoResult r = port->Read(buf);
  EXPECT_FALSE(r.err) << r.err.Message();
  ASSERT_EQ(r.count, sent.size());
  EXPECT_EQ(support::Bytes(buf, buf + r.count), sent);
}

// What a reading thread got, shared with it (it may outlive a failed test).
struct ReaderState {
  std::shared_ptr<PortStream> port;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  support::Bytes received;
  std::string errors;

  std::size_t ReceivedCount() {
    std::lock_guard lock(mutex);
    return received.size();
  }
};

// Bytes that come in one by one while reads wait, as from a device at 9600
// baud, fewer than a read asks for: each read still ends by its timeout with
// what came, so a burst is all in before the line has been quiet long.
TEST_F(LoopbackPort, ReadsEndWhileBytesTrickleIn) {
  auto state = std::make_shared<ReaderState>();
  state->port = Open(5ms);
  ASSERT_NE(state->port, nullptr);
  std::promise<void> ended;
  std::future<void> readerEnded = ended.get_future();
  std::thread reader([state, ended = std::move(ended)]() mutable {
    std::uint8_t buf[32];
    while (!state->stop) {
      const IoResult r = state->port->Read(buf);
      std::lock_guard lock(state->mutex);
      state->received.insert(state->received.end(), buf, buf + r.count);
      state->errors += r.err.Message();
    }
    ended.set_value();
  });

  support::Bytes sent;
  for (int burst = 0; burst < 3; ++burst) {
    for (int i = 0; i < 23; ++i) {
      sent.push_back(static_cast<std::uint8_t>(burst * 23 + i));
      EXPECT_EQ(state->port->Write(support::Bytes{sent.back()}).count, 1u);
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(state->ReceivedCount(), sent.size()) << "after burst " << burst;
  }
  state->stop = true;
  if (readerEnded.wait_for(10s) != std::future_status::ready) {
    reader.detach();
    FAIL() << "a read on a quiet line did not end";
  }
  reader.join();
  EXPECT_EQ(state->received, sent);
  EXPECT_EQ(state->errors, "");
}

TEST_F(LoopbackPort, EveryByteValuePassesUnchanged) {
  auto port = Open(2s);
  ASSERT_NE(port, nullptr);
  support::Bytes sent(256);
  std::iota(sent.begin(), sent.end(), 0);  // NUL, XON/XOFF, EOF, CR/LF, 0xFF among them
  const IoResult w = port->Write(sent);
  EXPECT_FALSE(w.err) << w.err.Message();
  EXPECT_EQ(w.count, sent.size());
  EXPECT_EQ(ReadUpTo(*port, sent.size()), sent);
}

// With one synchronous handle a pending read would hold the write until the
// read timed out with nothing; here the read gets the echo of the write.
TEST_F(LoopbackPort, WriteGoesOutWhileAReadWaits) {
  auto port = Open(20s);
  ASSERT_NE(port, nullptr);
  std::uint8_t buf[4];
  IoResult read;
  std::thread reader([&] { read = port->Read(buf); });
  std::this_thread::sleep_for(300ms);
  const support::Bytes sent{0x02, 0x42, 0x00, 0xff};
  const IoResult w = port->Write(sent);
  reader.join();
  EXPECT_FALSE(w.err) << w.err.Message();
  EXPECT_EQ(w.count, sent.size());
  EXPECT_FALSE(read.err) << read.err.Message();
  ASSERT_EQ(read.count, sent.size());
  EXPECT_EQ(support::Bytes(buf, buf + 4), sent);
}

// A refused baud rate fails the open and releases the device, so the port
// opens again at once (with exclusive access a kept handle would block it).
TEST_F(LoopbackPort, BaudRateBelowOneFailsAndReleasesThePort) {
  for (const std::int32_t baud : {0, -9600}) {
    const auto [stream, err] = openPortStream({name_, baud, 5ms});
    EXPECT_EQ(stream, nullptr) << baud;
    EXPECT_NE(err.Message().find("baud rate"), std::string::npos) << err.Message();
  }
  auto port = Open(5ms);
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(port->Close());
}

}  // namespace
