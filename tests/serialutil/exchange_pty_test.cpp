/*
 * Runs SendAndRecv and Recv over a real pseudo-terminal, so the operating system cuts and times
 * the reads instead of a script. The test body holds the port while a thread plays the device on
 * the other end, answering only after it has read the request. That order matters: the exchange
 * first drains whatever is waiting, and a reply sent too early would be thrown away with it.
 * Thread and test share the received bytes, which may be read only after a join.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serialport/port.h"
#include "serialutil/config.h"
#include "serialutil/exchange.h"
#include "support/bytes.h"
#include "support/hex.h"
#include "tests/common/bytes.h"
#include "tests/common/log_capture.h"
#include "tests/common/pty_pair.h"

namespace {

using namespace std::chrono_literals;
using fixtures::Concat;
using fixtures::Sequence;
using support::Bytes;

const Bytes kRequest{0x05, 0x80, 0x03, 0x40};

// A pseudo-terminal opened through the real port at 9600 baud (5 ms reads).
class PtyExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    serialport::OpenResult opened =
        serialport::openPortStream(serialutil::GetConfig(pty_.SlavePath(), 9600));
    ASSERT_FALSE(opened.err) << opened.err.Message();
    port_ = std::move(opened.stream);
  }
  void TearDown() override {
    // The thread uses pty_ and received_, and destroying a thread that is still joinable ends the
    // program, so it is joined first, even when a failed ASSERT has left the test body early.
    if (device_.joinable())
      device_.join();
    serialutil::CloseSerialPort(port_);
  }

  // Plays the device: waits for the request, then sends each chunk after a pause.
  void AnswerRequestWith(std::vector<Bytes> chunks, std::chrono::milliseconds gap) {
    // The pause comes before each chunk, the first included, so two chunks at 40 ms arrive about
    // 40 and 80 ms after the request. The chunks are moved into the lambda because the thread can
    // outlive this call.
    device_ = std::thread([this, chunks = std::move(chunks), gap] {
      received_ = pty_.Read(kRequest.size(), 10s);
      for (const Bytes& chunk : chunks) {
        std::this_thread::sleep_for(gap);
        pty_.Write(chunk);
      }
    });
  }

  Bytes RequestSeen() {
    if (device_.joinable())
      device_.join();
    return received_;
  }

  fixtures::PtyPair pty_;
  std::shared_ptr<serialport::PortStream> port_;
  std::thread device_;
  Bytes received_;
};

TEST_F(PtyExchange, StrayInputIsDrainedAndLoggedBeforeTheRequest) {
  fixtures::LogCapture log;
  const Bytes stray = Sequence(0xA0, 6);
  pty_.Write(stray);
  const Bytes reply{0x05, 0x4F, 0x4B};
  AnswerRequestWith({reply}, 0ms);
  Bytes res(3);

  const serialport::IoResult got = serialutil::SendAndRecv(*port_, kRequest, res, 5s);

  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.count, 3u);
  EXPECT_EQ(res, reply);
  EXPECT_EQ(RequestSeen(), kRequest);
  // However the reads cut them, the drained bytes are all logged, in order.
  std::string logged;
  for (const std::string& line : log.Lines()) {
    ASSERT_EQ(line.rfind("Warn.Lj:", 0), 0u) << line;
    // Eight is the length of the tag Warn.Lj:, which leaves the hex digits.
    logged += line.substr(8);
  }
  EXPECT_EQ(logged, support::HexEncode(stray));
}

TEST_F(PtyExchange, ReplySplitAcrossReadsIsCollectedInOrder) {
  const Bytes head = Sequence(0x10, 10);
  const Bytes tail = Sequence(0x60, 13);
  // A 40 ms gap spans several 5 ms reads, so empty reads between the chunks must not end the
  // reply.
  AnswerRequestWith({head, tail}, 40ms);
  Bytes res(23);

  const serialport::IoResult got = serialutil::SendAndRecv(*port_, kRequest, res, 5s);

  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.count, 23u);
  EXPECT_EQ(res, Concat(head, tail));
}

TEST_F(PtyExchange, ShortReplyTimesOut) {
  AnswerRequestWith({Sequence(1, 5)}, 0ms);
  Bytes res(23);

  const serialport::IoResult got = serialutil::SendAndRecv(*port_, kRequest, res, 300ms);

  EXPECT_EQ(got.count, 0u);
  EXPECT_EQ(got.err.Message().rfind("SpRecvTimeout:", 0), 0u) << got.err.Message();
  // The request did go out, so it was the reply and not the drain that ran out of time.
  EXPECT_EQ(RequestSeen(), kRequest);
}

TEST_F(PtyExchange, LongReplyLeavesItsRestForTheNextRecv) {
  const Bytes reply = Sequence(1, 30);
  AnswerRequestWith({reply}, 0ms);
  Bytes res(23);

  const serialport::IoResult got = serialutil::SendAndRecv(*port_, kRequest, res, 5s);

  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.count, 23u);
  EXPECT_EQ(res, Bytes(reply.begin(), reply.begin() + 23));

  Bytes rest(32);
  // The buffer is larger than the 7 bytes left, 24 to 30, so this call ends by its timeout.
  const serialport::IoResult more = serialutil::Recv(*port_, rest, 200ms);
  EXPECT_EQ(more.count, 7u);
  EXPECT_EQ(Bytes(rest.begin(), rest.begin() + 7), Bytes(reply.begin() + 23, reply.end()));
}

TEST_F(PtyExchange, RecvOnQuietLineReturnsNothing) {
  Bytes buf(23);
  const serialport::IoResult got = serialutil::Recv(*port_, buf, 100ms);
  EXPECT_EQ(got.count, 0u);
  EXPECT_FALSE(got.err);
}

}  // namespace
