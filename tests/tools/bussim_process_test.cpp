// The bussim binary as the peer of a port: what it answers, what it ignores,
// how fast its bytes come, its second master and its clean stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "serialutil/crc.h"
#include "support/hex.h"
#include "tests/common/bytes.h"
#include "tests/common/child_process.h"
#include "tests/common/poll_frames.h"
#include "tests/common/temp_dir.h"
#include "tests/tools/bussim_process.h"
#include "tools/bussim/record.h"

namespace {

using namespace std::chrono_literals;
using bussim_test::BusSimProcess;
using bussim_test::RawPort;
using fixtures::Concat;
using fixtures::Slice;

// The frames as a poller sends them, written out so the simulator's own
// checksum is checked against known-good bytes.
const support::Bytes kRead0140 = fixtures::PollFrame(0);
const support::Bytes kRead0247 = fixtures::PollFrame(15);
const support::Bytes kRead0241 = fixtures::PollFrame(3);
const support::Bytes kRead0142 = fixtures::PollFrame(4);
const support::Bytes kRead0143 = fixtures::PollFrame(6);
const support::Bytes kProbe1 = fixtures::ProbeFrame(0);
const support::Bytes kProbe2 = fixtures::ProbeFrame(1);

// Replies take 10 ms + 24 ms at 9600 baud; this leaves room for a loaded machine.
constexpr auto kReplyWait = 1500ms;
// How long "no answer" is watched for.
constexpr auto kQuiet = 300ms;

void ExpectFixReadReply(const support::Bytes& reply, std::uint8_t address, std::uint8_t fc) {
  ASSERT_EQ(reply.size(), 23u) << support::HexEncode(reply);
  EXPECT_EQ(reply[0], address);
  EXPECT_EQ(reply[1], fc);
  EXPECT_TRUE(serialutil::HasValidCrc16(reply)) << support::HexEncode(reply);
}

class BusSimPeer : public testing::Test {
 protected:
  void Start(const std::vector<std::string>& args) {
    sim_ = std::make_unique<BusSimProcess>(args);
    port_ = std::make_unique<RawPort>(sim_->PortPath());
  }
  support::Bytes Ask(const support::Bytes& request, std::size_t want = 23) {
    port_->Write(request);
    return port_->Read(want, kReplyWait).bytes;
  }
  void ExpectNoAnswer(const support::Bytes& request, const char* why) {
    port_->Write(request);
    EXPECT_EQ(support::HexEncode(port_->Read(1, kQuiet).bytes), "") << why;
  }

  std::unique_ptr<BusSimProcess> sim_;
  std::unique_ptr<RawPort> port_;
};

TEST_F(BusSimPeer, AnswersFixedReadsAndProbesOfItsDevices) {
  Start({});
  const support::Bytes first = Ask(kRead0140);
  ExpectFixReadReply(first, 1, 0x40);
  ExpectFixReadReply(Ask(kRead0247), 2, 0x47);
  const support::Bytes again = Ask(kRead0140);
  ExpectFixReadReply(again, 1, 0x40);
  EXPECT_NE(first, again) << "replies move on from poll to poll";
  EXPECT_EQ(Ask(kProbe2, 3), (support::Bytes{2, 'O', 'K'}));
  EXPECT_EQ(support::HexEncode(port_->Read(1, kQuiet).bytes), "") << "nothing after an answer";
}

// The simulator keeps no descriptor of its own that would stand in the way of
// an exclusive open, and the exclusion holds against anyone else.
TEST_F(BusSimPeer, ThePortOpensExclusively) {
  Start({});
  serialport::PortConfig config;
  config.name = sim_->PortPath();
  config.baud = 9600;
  config.readTimeout = 5ms;
  EXPECT_TRUE(serialport::openPortStream(config).err) << "a second open of the same port";
  ExpectFixReadReply(Ask(kRead0140), 1, 0x40);
}

struct IgnoredCase {
  std::string name;
  support::Bytes bytes;
};
void PrintTo(const IgnoredCase& c, std::ostream* os) {
  *os << c.name;
}

class BusSimIgnores : public BusSimPeer, public testing::WithParamInterface<IgnoredCase> {};

// Each is ignored, and the next good request is answered: the simulator found
// its footing again.
TEST_P(BusSimIgnores, WhatIsNoRequestOfItsDevices) {
  Start({});
  ExpectNoAnswer(GetParam().bytes, GetParam().name.c_str());
  ExpectFixReadReply(Ask(kRead0140), 1, 0x40);
  EXPECT_TRUE(sim_->Running());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BusSimIgnores,
    testing::Values(IgnoredCase{"UnknownAddress", {0x05, 0x40, 0x00, 0x00, 0x01, 0xCC}},
                    IgnoredCase{"UnknownAddressProbe", {0x05, 0x80, 0x03, 0x40}},
                    IgnoredCase{"BadCrc", {0x01, 0x40, 0x00, 0x00, 0x00, 0x0D}},
                    IgnoredCase{"Garbage", {0xFF, 0x00, 0x13, 0x37, 0xAA}},
                    IgnoredCase{"PartialFrame", {0x01, 0x40, 0x00}}),
    [](const auto& info) { return info.param.name; });

TEST_F(BusSimPeer, FindsAFrameBehindGarbageInOneWrite) {
  Start({});
  ExpectFixReadReply(Ask(Concat({0x13, 0x01, 0x40, 0x99}, kRead0247)), 2, 0x47);
  const std::string log = sim_->Log();
  EXPECT_NE(log.find("rx 13014099  ignored"), std::string::npos) << log;
  EXPECT_NE(log.find("rx 02470000b189  fixed read 0x47 for 2"), std::string::npos) << log;
}

TEST_F(BusSimPeer, SurvivesRandomInput) {
  Start({});
  std::mt19937 random(7);
  support::Bytes noise(4000);
  for (auto& b : noise)
    b = static_cast<std::uint8_t>(random());
  for (std::size_t at = 0; at < noise.size(); at += 500)
    port_->Write(Slice(noise, at, 500));
  // Whatever the noise happened to contain and get answered, let it pass.
  while (!port_->Read(64, 200ms).bytes.empty()) {
  }
  ExpectFixReadReply(Ask(kRead0140), 1, 0x40);
  EXPECT_TRUE(sim_->Running());
}

TEST_F(BusSimPeer, SilentAndShortDevices) {
  Start({"--silent", "2:0x41", "--short", "1:0x42", "--short-length", "7", "--silent", "1:0x80"});
  ExpectNoAnswer(kRead0241, "device 2 keeps silent to 0x41");
  ExpectFixReadReply(Ask(kRead0247), 2, 0x47);
  const support::Bytes shortReply = Ask(kRead0142);
  ASSERT_EQ(shortReply.size(), 7u);
  EXPECT_EQ(shortReply[0], 1);
  EXPECT_EQ(shortReply[1], 0x42);
  EXPECT_EQ(support::HexEncode(port_->Read(1, kQuiet).bytes), "") << "a short reply ends there";
  ExpectFixReadReply(Ask(kRead0143), 1, 0x43);
  ExpectNoAnswer(kProbe1, "device 1 keeps silent to its probe");
  EXPECT_EQ(Ask(kProbe2, 3), (support::Bytes{2, 'O', 'K'}));
}

struct PacingCase {
  int baud;
  std::chrono::milliseconds delay;
};
void PrintTo(const PacingCase& c, std::ostream* os) {
  *os << c.baud << " baud";
}

class BusSimPacing : public BusSimPeer, public testing::WithParamInterface<PacingCase> {};

// Only lower bounds: a busy machine makes the line slower, never faster.
TEST_P(BusSimPacing, BytesLeaveAtTheLineRateAfterTheAnswerDelay) {
  const PacingCase& c = GetParam();
  Start({"--baud", std::to_string(c.baud), "--delay", std::to_string(c.delay.count()) + "ms"});
  const auto sent = std::chrono::steady_clock::now();
  port_->Write(kRead0140);
  const RawPort::Capture reply = port_->Read(23, 5s);
  ASSERT_EQ(reply.bytes.size(), 23u);
  ExpectFixReadReply(reply.bytes, 1, 0x40);
  const std::chrono::duration<double, std::milli> byteTime(10'000.0 / c.baud);
  const std::chrono::duration<double, std::milli> span = reply.at.back() - reply.at.front();
  const std::chrono::duration<double, std::milli> first = reply.at.front() - sent;
  std::printf(
      "baud %d: first byte after %.1f ms (delay %lld ms), 23 bytes over %.1f ms "
      "(22 byte times: %.1f ms)\n",
      c.baud, first.count(), static_cast<long long>(c.delay.count()), span.count(),
      22 * byteTime.count());
  EXPECT_GE(span, 22 * byteTime * 0.8);
  EXPECT_GE(first, c.delay * 0.8);
}

INSTANTIATE_TEST_SUITE_P(Rates, BusSimPacing,
                         testing::Values(PacingCase{9600, 10ms}, PacingCase{1200, 50ms}),
                         [](const auto& info) { return std::to_string(info.param.baud); });

// The second master's commands come in table order with valid CRCs, each
// answered by its device when there is one, and the burst ends.
TEST_F(BusSimPeer, SecondMasterSendsTheTableInBursts) {
  // The first burst leaves the test time to open the port.
  Start({"--devices", "1", "--master2-start", "500ms", "--master2-gap", "100ms", "--master2-burst",
         "700ms", "--master2-period", "1500ms"});
  const RawPort::Capture traffic = port_->Read(1000, 2200ms);
  const support::Bytes& bytes = traffic.bytes;
  const auto frameAt = [&](std::size_t at) { return Slice(bytes, at, 6); };
  // On a slow start the port may open after the first command went out; its
  // reply, which then comes first, is passed over.
  std::size_t at = 0;
  while (at < 30 && at < bytes.size() &&
         !(frameAt(at).size() == 6 && serialutil::HasValidCrc16(frameAt(at))))
    ++at;
  ASSERT_LT(at, 30u) << support::HexEncode(bytes);
  const std::size_t first = (bytes[at + 1] - 0x40u) * 2 + (bytes[at] - 1u);  // its table position
  std::size_t commands = 0;
  std::size_t answered = 0;
  std::chrono::milliseconds longestPause{0};
  while (at + 6 <= bytes.size()) {
    const support::Bytes command = frameAt(at);
    if (at > 0) {
      longestPause = std::max(longestPause, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                traffic.at[at] - traffic.at[at - 1]));
    }
    ASSERT_TRUE(serialutil::HasValidCrc16(command)) << support::HexEncode(command);
    const std::size_t index = (first + commands) % 16;
    EXPECT_EQ(command[0], 1 + index % 2) << "command " << commands;
    EXPECT_EQ(command[1], 0x40 + index / 2) << "command " << commands;
    at += 6;
    ++commands;
    if (command[0] != 1)
      continue;
    if (at + 23 > bytes.size())
      break;  // the capture ended within the answer
    ExpectFixReadReply(Slice(bytes, at, 23), 1, command[1]);
    at += 23;
    ++answered;
  }
  EXPECT_GE(commands, 6u);
  EXPECT_GE(answered, 3u);
  EXPECT_GE(longestPause, 400ms) << "the pause between two bursts";
}

TEST_F(BusSimPeer, NoiseOnAnIdleLineLeavesAnswersWhole) {
  Start({"--noise", "30ms", "--seed", "3"});
  EXPECT_FALSE(port_->Read(1, 1s).bytes.empty()) << "some noise comes by";
  port_->Write(kRead0140);
  // Noise already on its way may come first, and more may follow the answer,
  // but the answer itself is whole.
  const support::Bytes traffic = port_->Read(23 + 6, kReplyWait).bytes;
  bool found = false;
  for (std::size_t at = 0; at + 23 <= traffic.size() && !found; ++at) {
    const support::Bytes candidate = Slice(traffic, at, 23);
    found = candidate[0] == 0x01 && candidate[1] == 0x40 && serialutil::HasValidCrc16(candidate);
  }
  EXPECT_TRUE(found) << support::HexEncode(traffic);
  EXPECT_NE(sim_->Log().find("  noise"), std::string::npos);
}

class BusSimStop : public BusSimPeer, public testing::WithParamInterface<int> {};

// Pseudo-terminal numbers are reused at once by other tests running beside
// this one; a node made since has a later change time than ours.
std::optional<timespec> NodeChanged(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return st.st_ctim;
}

TEST_P(BusSimStop, EndsCleanlyAndThePortVanishes) {
  Start({});
  ExpectFixReadReply(Ask(kRead0140), 1, 0x40);
  const std::string path = sim_->PortPath();
  const auto before = NodeChanged(path);
  ASSERT_TRUE(before);
  EXPECT_EQ(sim_->Stop(GetParam()), 0);
  EXPECT_NE(port_->ReadError(), "") << "the port still open here reports the line gone";
  port_->Close();
  const auto after = NodeChanged(path);
  EXPECT_TRUE(!after || after->tv_sec != before->tv_sec || after->tv_nsec != before->tv_nsec)
      << path << " is still there";
  EXPECT_NE(sim_->Log().find("stopped"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, BusSimStop, testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Int"; });

// Waiting for its peer, the simulator sends nothing: bytes written then would
// reach the peer later as stale input, all at once.
TEST(BusSimAlone, LeavesNoStaleBytesForALatePeer) {
  BusSimProcess sim({"--master2-start", "0", "--master2-gap", "50ms"});
  std::this_thread::sleep_for(600ms);
  RawPort port(sim.PortPath());
  // Paced at 9600 baud, 30 ms bring about 30 bytes; a stale queue would be ten times that.
  EXPECT_LT(port.Read(200, 30ms).bytes.size(), 60u);
  EXPECT_NE(sim.Log().find("reached nobody"), std::string::npos);
}

TEST(BusSimCommandLine, BadOptionsExitWithStatusTwo) {
  for (const char* bad : {"--baud=fast", "--nonsense", "stray"}) {
    fixtures::ChildProcess sim(BUSSIM_PATH, {bad});
    ASSERT_TRUE(sim.WaitExit(30s)) << bad;
    EXPECT_EQ(sim.ExitCode(), 2) << bad;
    EXPECT_NE(sim.Stderr().find("bussim: "), std::string::npos) << bad;
  }
}

// ---- the record, the adapter pulled out, devices out ----

using Kind = bussim::RecordEvent::Kind;

std::vector<bussim::RecordEvent> ReadRecord(const std::string& path) {
  std::vector<bussim::RecordEvent> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::string error;
    const auto event = bussim::ReadRecordLine(line, &error);
    EXPECT_TRUE(event) << line << ": " << error;
    if (event)
      events.push_back(*event);
  }
  return events;
}

std::vector<bussim::RecordEvent> OfKind(const std::vector<bussim::RecordEvent>& events, Kind kind) {
  std::vector<bussim::RecordEvent> found;
  std::copy_if(events.begin(), events.end(), std::back_inserter(found),
               [&](const bussim::RecordEvent& e) { return e.kind == kind; });
  return found;
}

bussim::Micros Now() {
  return bussim::MicrosOf(std::chrono::steady_clock::now());
}

support::Bytes Ask0140(RawPort& port) {
  port.Write(kRead0140);
  return port.Read(23, kReplyWait).bytes;
}

// Every byte the simulator puts on the line is in its record with its fate:
// dropped while nobody has the port open, delivered once someone has, and
// what was delivered is what the port read, in order.
TEST(BusSimRecord, TellsWhatBecameOfEveryByte) {
  fixtures::TempDir dir;
  const std::string record = (dir.path() / "record.jsonl").string();
  BusSimProcess sim({"--record", record, "--master2-start", "0", "--master2-gap", "80ms",
                     "--master2-burst", "250ms", "--master2-period", "500ms", "--noise", "60ms"});
  std::this_thread::sleep_for(300ms);  // the second master and noise to nobody
  const bussim::Micros opened = Now();
  RawPort port(sim.PortPath());
  port.Write(kRead0140);
  const support::Bytes read = port.Read(4000, 800ms).bytes;
  port.Close();
  EXPECT_EQ(sim.Stop(SIGTERM), 0);

  const std::vector<bussim::RecordEvent> events = ReadRecord(record);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().kind, Kind::kStart);
  EXPECT_EQ(events.front().port, sim.PortPath());
  EXPECT_EQ(events.back().kind, Kind::kStop);
  support::Bytes delivered;
  std::size_t droppedBeforeOpen = 0;
  for (const bussim::RecordEvent& e : OfKind(events, Kind::kBytes)) {
    EXPECT_LE(e.t, e.end);
    if (e.fate == bussim::Fate::kDelivered)
      delivered.insert(delivered.end(), e.bytes.begin(), e.bytes.end());
    else if (e.fate == bussim::Fate::kNobody && e.end < opened)
      droppedBeforeOpen += e.bytes.size();
  }
  EXPECT_GT(droppedBeforeOpen, 0u) << "what went out before the port was open";
  ASSERT_GE(delivered.size(), read.size());
  EXPECT_EQ(support::HexEncode(Slice(delivered, 0, read.size())), support::HexEncode(read))
      << "the port read what the record says was delivered, in order";
  EXPECT_LT(delivered.size() - read.size(), 30u) << "delivered after the port's last read";
  EXPECT_EQ(OfKind(events, Kind::kAttach).size(), 1u);
  EXPECT_EQ(OfKind(events, Kind::kDetach).size(), 1u);
  EXPECT_FALSE(OfKind(events, Kind::kBurst).empty());

  // The poll heard, and the device's reply to it, delivered.
  const auto heard = OfKind(events, Kind::kRx);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].bytes, kRead0140);
  EXPECT_EQ(heard[0].address, 1);
  EXPECT_EQ(heard[0].function, 0x40);
  const auto txs = OfKind(events, Kind::kTx);
  const auto reply =
      std::find_if(txs.begin(), txs.end(), [&](const auto& t) { return t.rx == heard[0].id; });
  ASSERT_NE(reply, txs.end());
  ExpectFixReadReply(reply->bytes, 1, 0x40);
  const auto commands = std::count_if(txs.begin(), txs.end(), [](const auto& t) {
    return t.from == bussim::Sender::kSecondMaster && t.burst > 0;
  });
  EXPECT_GT(commands, 2);
}

// The adapter pulled out: the open port reports it gone and its link goes;
// plugged in again, a new pseudo-terminal answers behind the same link.
TEST(BusSimAdapter, IsPulledOutAndPluggedInAgainBehindItsLink) {
  fixtures::TempDir dir;
  // Named after its folder: the port's lock file is named by the last part alone.
  const std::string link = (dir.path() / dir.path().filename()).string();
  const std::string record = (dir.path() / "record.jsonl").string();
  BusSimProcess sim(
      {"--link", link, "--unplug-every", "1s", "--unplug-for", "400ms", "--record", record});
  ASSERT_EQ(sim.PortPath(), link) << "the first line names the link";
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  const std::string first = std::filesystem::read_symlink(link).string();

  std::optional<RawPort> port(std::in_place, link);
  ExpectFixReadReply(Ask0140(*port), 1, 0x40);
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (port->ReadError().empty() && std::chrono::steady_clock::now() < until) {
  }
  const bussim::Micros lost = Now();
  EXPECT_NE(port->ReadError(), "") << "the port reports the device gone";
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)))
      << "the link went with it";
  port.reset();
  while (!std::filesystem::is_symlink(link) && std::chrono::steady_clock::now() < until + 2s)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::is_symlink(link)) << "plugged in again";
  port.emplace(link);
  ExpectFixReadReply(Ask0140(*port), 1, 0x40);
  port.reset();
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)))
      << "taken away at the end";

  const auto events = ReadRecord(record);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().link, link);
  EXPECT_EQ(events.front().port, first);
  const auto unplugs = OfKind(events, Kind::kUnplug);
  const auto replugs = OfKind(events, Kind::kReplug);
  ASSERT_GE(unplugs.size(), 1u);
  ASSERT_GE(replugs.size(), 1u);
  EXPECT_EQ(unplugs[0].plug, 0);
  EXPECT_LE(unplugs[0].t, lost) << "the port went with the unplug";
  EXPECT_EQ(replugs[0].plug, 1);
  // On one grid: a wake-up a little late for the unplug makes the time out shorter.
  EXPECT_GE(replugs[0].t - unplugs[0].t, 300'000) << "out for its time";
  // Each poll heard on its own pseudo-terminal, each reply delivered to it.
  std::vector<int> plugsOfReplies;
  for (const auto& e : OfKind(events, Kind::kBytes))
    if (e.from == bussim::Sender::kDevice && e.fate == bussim::Fate::kDelivered)
      plugsOfReplies.push_back(e.plug);
  EXPECT_EQ(plugsOfReplies, (std::vector<int>{0, 1}));
}

// A device out for a while answers nothing, then answers again; the record
// says when, and why it kept silent.
TEST(BusSimOutage, ADeviceOutAnswersNothingUntilItsTimeIsOver) {
  fixtures::TempDir dir;
  const std::string record = (dir.path() / "record.jsonl").string();
  BusSimProcess sim({"--outage", "1:800ms:400ms", "--record", record});
  RawPort port(sim.PortPath());
  std::vector<std::pair<bussim::Micros, bool>> polls;  // when, answered
  // Through the first outage and past it.
  const auto until = std::chrono::steady_clock::now() + 1400ms;
  while (std::chrono::steady_clock::now() < until) {
    const bussim::Micros asked = Now();
    port.Write(kRead0140);
    polls.emplace_back(asked, port.Read(23, 80ms).bytes.size() == 23);
    std::this_thread::sleep_for(20ms);  // a late reply goes by before the next poll
    port.Read(23, 1ms);
  }
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
  const auto events = ReadRecord(record);
  const auto begins = OfKind(events, Kind::kOutageBegin);
  const auto ends = OfKind(events, Kind::kOutageEnd);
  ASSERT_GE(begins.size(), 1u);
  ASSERT_GE(ends.size(), 1u);
  EXPECT_EQ(begins[0].address, 1);
  EXPECT_GE(ends[0].t - begins[0].t, 300'000);
  const auto out = [&](bussim::Micros t, bussim::Micros margin) {
    for (std::size_t i = 0; i < begins.size(); ++i)
      if (t > begins[i].t - margin && (i >= ends.size() || t < ends[i].t + margin))
        return true;
    return false;
  };
  std::size_t silent = 0;
  std::size_t answeredAfter = 0;
  for (const auto& [asked, answered] : polls) {
    // A margin for the poll's way to the simulator.
    if (out(asked, -20'000)) {
      EXPECT_FALSE(answered) << "answered while out";
      ++silent;
    }
    answeredAfter += asked > ends[0].t && !out(asked, 20'000) && answered ? 1 : 0;
  }
  EXPECT_GT(silent, 1u);
  EXPECT_GT(answeredAfter, 0u);
  const auto silences = OfKind(events, Kind::kSilent);
  ASSERT_FALSE(silences.empty());
  for (const auto& e : silences) {
    EXPECT_EQ(e.why, "outage");
    EXPECT_TRUE(out(e.t, 0)) << "silent only while out";
  }
}

}  // namespace
