/*
 * Tests the parts of the bus simulator one by one, without a serial port and with made-up times in
 * place of a clock. Requests come from the frame builders, are wrapped as received frames and
 * given to a device, whose reply is examined byte by byte. The second master, the transmitter and
 * the window clock are stepped through times counted from an origin, so their schedules can be
 * compared exactly. Events are written as record lines and read back, and options are parsed from
 * lists of arguments. Each test builds its own objects, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "serialutil/crc.h"
#include "support/hex.h"
#include "tests/common/argv.h"
#include "tests/common/poll_frames.h"
#include "tools/bussim/device.h"
#include "tools/bussim/frames.h"
#include "tools/bussim/options.h"
#include "tools/bussim/record.h"
#include "tools/bussim/second_master.h"
#include "tools/bussim/transmitter.h"
#include "tools/bussim/window_clock.h"

namespace {

using namespace std::chrono_literals;
using bussim::SteadyTime;

// Takes the address from the first byte and the function code from the second and keeps the whole
// request beside them. The bytes must number at least two; the CRC is not looked at here.
bussim::Frame Request(const support::Bytes& bytes) {
  return bussim::Frame{bytes[0], bytes[1], bytes};
}

// ---- frames ----

TEST(BusSimFrames, BuildTheFramesAPollerSends) {
  EXPECT_EQ(support::HexEncode(bussim::FixReadFrame(1, 0x40)), fixtures::kPollFrames[0]);
  // Index 15 fits a table of eight codes per address, 0x40 to 0x47, with address 1 first: (2 - 1)
  // * 8 + 7.
  EXPECT_EQ(support::HexEncode(bussim::FixReadFrame(2, 0x47)), fixtures::kPollFrames[15]);
  EXPECT_EQ(support::HexEncode(bussim::ProbeFrame(4)), fixtures::kProbeFrames[3]);
  EXPECT_FALSE(serialutil::HasValidCrc16(support::HexDecode("01400000000d").value()));
  // One byte cannot hold a two-byte CRC; the answer must be false, without reading beyond the end.
  EXPECT_FALSE(serialutil::HasValidCrc16(support::Bytes{0x01}));
}

// ---- devices ----

TEST(BusSimDevice, AnswersAFixedReadWithAPlausibleChangingReply) {
  bussim::Device device({2, {}, {}}, 11);
  const auto first = device.Answer(Request(bussim::FixReadFrame(2, 0x43)));
  // The same request again, to show that the device keeps state between replies.
  const auto second = device.Answer(Request(bussim::FixReadFrame(2, 0x43)));
  ASSERT_TRUE(first && second);
  for (const support::Bytes* reply : {&*first, &*second}) {
    // Address, code, byte count, 18 data bytes and two CRC bytes make 23. The size is asserted
    // first because the lines below index into the reply.
    ASSERT_EQ(reply->size(), bussim::kFixReadReplySize);
    EXPECT_EQ((*reply)[0], 2);
    EXPECT_EQ((*reply)[1], 0x43);
    EXPECT_EQ((*reply)[2], 18) << "byte count of the data that follows";
    EXPECT_TRUE(serialutil::HasValidCrc16(*reply));
  }
  // Sixteen-bit values are sent high byte first. The counter starts at 1, so two replies differ
  // even if their registers happen to agree.
  EXPECT_EQ((*first)[3] * 256 + (*first)[4], 1) << "reply counter";
  EXPECT_EQ((*second)[3] * 256 + (*second)[4], 2);
  EXPECT_NE(*first, *second);
  // The register after the counter is held to 2300..2309 only, so the test does not hang on the
  // exact value the device produces.
  const int firstRegister = (*first)[5] * 256 + (*first)[6];
  EXPECT_GE(firstRegister, 2300);
  EXPECT_LT(firstRegister, 2310);
}

TEST(BusSimDevice, AnswersItsProbeWithOK) {
  bussim::Device device({1, {}, {}}, 11);
  // The reply to a probe is these three bytes alone, with no CRC after them.
  EXPECT_EQ(device.Answer(Request(bussim::ProbeFrame(1))), (support::Bytes{1, 'O', 'K'}));
  EXPECT_FALSE(device.Answer(Request(bussim::ProbeFrame(2)))) << "another device's probe";
  // A request for another address gets no reply at all, as on a shared line an answer would
  // collide with the addressed device's own.
  EXPECT_FALSE(device.Answer(Request(bussim::FixReadFrame(2, 0x40))));
}

struct BehaviourCase {
  std::string name;
  // A set is a flag for all codes plus a list of single ones: {false, {0x41}} holds 0x41 alone,
  // and {true, {}} holds every code, the probe's 0x80 included.
  bussim::FunctionSet silent;
  bussim::FunctionSet shortened;
  std::uint8_t function;
  std::optional<std::size_t> replySize;  // nothing: no reply
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the type;
// otherwise a failing case would be printed as raw bytes.
void PrintTo(const BehaviourCase& c, std::ostream* os) {
  *os << c.name;
}

class BusSimDeviceBehaviour : public testing::TestWithParam<BehaviourCase> {};

TEST_P(BusSimDeviceBehaviour, SilentAndShortApplyToTheirCodesOnly) {
  const BehaviourCase& c = GetParam();
  bussim::Device device({1, c.silent, c.shortened}, 7);
  // A probe has a frame shape of its own, so its code cannot go through FixReadFrame like the
  // others.
  const support::Bytes request = c.function == bussim::kProbeFunction
                                     ? bussim::ProbeFrame(1)
                                     : bussim::FixReadFrame(1, c.function);
  const auto reply = device.Answer(Request(request));
  // Asserted because both optionals are dereferenced below; once they agree, a missing reply ends
  // the case as a success.
  ASSERT_EQ(reply.has_value(), c.replySize.has_value());
  if (!reply)
    return;
  EXPECT_EQ(reply->size(), *c.replySize);
  // A shortened reply still begins with the address: the fixed read drops from 23 bytes to 7, the
  // probe's from 3 to 2.
  EXPECT_EQ((*reply)[0], 1);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, BusSimDeviceBehaviour,
    testing::Values(BehaviourCase{"SilentCode", {false, {0x41}}, {}, 0x41, std::nullopt},
                    BehaviourCase{"OtherCodeAnswered", {false, {0x41}}, {}, 0x42, 23},
                    BehaviourCase{"SilentAll", {true, {}}, {}, 0x47, std::nullopt},
                    BehaviourCase{"SilentAllProbe", {true, {}}, {}, 0x80, std::nullopt},
                    BehaviourCase{"ShortCode", {}, {false, {0x42}}, 0x42, 7},
                    BehaviourCase{"ShortOtherCode", {}, {false, {0x42}}, 0x40, 23},
                    BehaviourCase{"ShortProbe", {}, {true, {}}, 0x80, 2}),
    [](const auto& info) { return info.param.name; });

// ---- second master ----

TEST(BusSimSecondMaster, SendsTheTableInOrderInBursts) {
  const SteadyTime origin{};
  // First burst after 1 s, a new one every 3 s, each 1 s long with 400 ms between commands and no
  // jitter. A burst thus has commands at 0, 400 and 800 ms; 1200 ms would lie beyond its end.
  bussim::SecondMaster master({1s, 3s, 1s, 400ms, 0ms}, origin, 1);
  std::vector<std::chrono::milliseconds> times;
  std::vector<std::string> commands;
  for (int i = 0; i < 7; ++i) {
    // Read before Take, which moves the schedule on to the next command.
    const SteadyTime due = master.Due();
    times.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(due - origin));
    commands.push_back(support::HexEncode(master.Take(due)));
  }
  const std::vector<std::chrono::milliseconds> expectedTimes{1000ms, 1400ms, 1800ms, 4000ms,
                                                             4400ms, 4800ms, 7000ms};
  EXPECT_EQ(times, expectedTimes);
  // The table runs on across bursts: the seventh command, first of the third burst, is entry 6 and
  // not entry 0 again.
  const std::vector<std::string> expectedCommands(fixtures::kPollFrames.begin(),
                                                  fixtures::kPollFrames.begin() + 7);
  EXPECT_EQ(commands, expectedCommands);
}

// The record names each command's burst: the number moves on with each
// period, also over bursts a late caller missed.
TEST(BusSimSecondMaster, NumbersItsBursts) {
  const SteadyTime origin{};
  // Bursts count from 1 and begin at 1 s + (n - 1) * 3 s, so the fourth begins at 10 s.
  bussim::SecondMaster master({1s, 3s, 1s, 400ms, 0ms}, origin, 1);
  std::vector<std::pair<std::uint64_t, std::chrono::milliseconds>> bursts;
  for (const auto at : {1000ms, 1400ms, 1800ms, 4000ms, 10500ms}) {
    master.Take(origin + at);
    // Both values are read after Take and so belong to the following command; a caller who wants
    // the burst of the command being taken must ask before.
    bursts.emplace_back(master.Burst(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                            master.BurstStart() - origin));
  }
  // The burst of the command due next: 1.4 s, 1.8 s, 4 s, 4.4 s, then 10.8 s
  // after bursts 2 and 3 went by.
  const std::vector<std::pair<std::uint64_t, std::chrono::milliseconds>> expected{
      {1, 1000ms}, {1, 1000ms}, {2, 4000ms}, {2, 4000ms}, {4, 10000ms}};
  EXPECT_EQ(bursts, expected);
}

TEST(BusSimSecondMaster, SkipsWhatALateCallerMissed) {
  const SteadyTime origin{};
  bussim::SecondMaster master({0s, 10s, 2s, 500ms, 0ms}, origin, 1);
  // One call uses up the places at 0, 500 and 1000 ms; the missed commands are not made up for
  // later.
  master.Take(origin + 1200ms);
  EXPECT_EQ(master.Due(), origin + 1500ms);
  // The next place would be 2000 ms, but a burst of 2 s that began at 0 no longer includes it.
  master.Take(origin + 1900ms);
  EXPECT_EQ(master.Due(), origin + 10s) << "the burst is over";
}

// Its own clock: each command up to the jitter late, differently each time,
// and the same way again for the same seed.
TEST(BusSimSecondMaster, JitterMakesEachCommandUpToThatLate) {
  const SteadyTime origin{};
  const auto lateness = [&](std::uint32_t seed) {
    bussim::SecondMaster master({0s, 10s, 2s, 100ms, 30ms}, origin, seed);
    std::set<std::chrono::nanoseconds> late;
    // Fifteen commands stay within the first burst, which has room for 2 s / 100 ms = 20.
    for (int i = 0; i < 15; ++i) {
      // Undelayed commands lie on a 100 ms grid and the jitter is shorter than that, so the
      // remainder is the lateness alone: a command due at 317 ms is 17 ms late.
      const auto offset = (master.Due() - origin) % 100ms;
      EXPECT_LT(offset, 30ms) << "command " << i;
      late.insert(offset);
      master.Take(master.Due());
    }
    return late;
  };
  const auto first = lateness(5);
  // More than 10 distinct values out of 15 leaves room for a few chance repeats.
  EXPECT_GT(first.size(), 10u) << "lateness drawn afresh for each command";
  EXPECT_EQ(lateness(5), first);
}

// ---- transmitter ----

TEST(BusSimTransmitter, PacesBytesAtTheByteTimeAndKeepsOrder) {
  constexpr auto kByte = 1ms;
  std::vector<std::uint8_t> line;
  // Stands in for the port: called once per byte, and true means the byte was delivered.
  bussim::Transmitter tx(kByte, [&](const bussim::Transmission&, std::uint8_t b) {
    line.push_back(b);
    return true;
  });
  const SteadyTime t0{};
  tx.Queue({bussim::Sender::kDevice, {1, 2, 3}, t0 + 10ms, "first"});
  // Due earlier than the first but queued after it. Transmissions leave in the order they were
  // queued, so this one has to wait.
  tx.Queue({bussim::Sender::kSecondMaster, {4, 5}, t0, "second"});
  EXPECT_TRUE(tx.Pump(t0 + 9ms).started.empty()) << "not before its time, and nothing overtakes it";
  EXPECT_EQ(tx.NextDue(), t0 + 10ms);
  EXPECT_EQ(tx.Pump(t0 + 10ms).started.size(), 1u);
  EXPECT_EQ(line, (std::vector<std::uint8_t>{1}));
  tx.Pump(t0 + 11ms);
  EXPECT_EQ(line.size(), 2u);
  // The third byte goes out at 12 ms, and the transmission is reported as finished in that same
  // call, with an end that still lies ahead.
  const auto progress = tx.Pump(t0 + 12ms);
  ASSERT_EQ(progress.finished.size(), 1u);
  EXPECT_EQ(progress.finished[0].end, t0 + 13ms) << "the last byte takes its byte time";
  EXPECT_EQ(tx.NextDue(), t0 + 13ms) << "the next one waits for the line";
  // One call catches up on two bytes, those due at 13 and at 14 ms.
  tx.Pump(t0 + 14ms);
  EXPECT_EQ(line, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  // Idle means that nothing is left to write, although the byte written at 14 ms occupies the line
  // until 15 ms.
  EXPECT_TRUE(tx.Idle());
}

TEST(BusSimTransmitter, ALateCallerNeverGetsMoreThanTheCatchUpAtOnce) {
  constexpr auto kByte = 500us;
  std::size_t written = 0;
  bussim::Transmitter tx(kByte, [&](const bussim::Transmission&, std::uint8_t) {
    ++written;
    return false;  // nobody listening: counted as undelivered
  });
  const SteadyTime t0{};
  // Forty bytes need only 20 ms, so a call one second late finds all of them overdue.
  tx.Queue({bussim::Sender::kNoise, support::Bytes(40), t0, "long"});
  tx.Pump(t0 + 1s);
  // The byte due now plus 2 ms / 500 us = 4 more make five.
  EXPECT_LE(written, 5u) << "2 ms of bytes at most after a long sleep";
  const auto progress = tx.Pump(t0 + 2s);
  // Two calls have written ten bytes at most, so the transmission cannot be over yet.
  ASSERT_EQ(progress.finished.size(), 0u);
  SteadyTime now = t0 + 2s;
  while (!tx.Idle()) {
    now += 1ms;
    for (const auto& f : tx.Pump(now).finished)
      EXPECT_EQ(f.undelivered, 40u);
  }
  // An undelivered byte counts as sent and is not tried again, or the total would exceed 40.
  EXPECT_EQ(written, 40u);
}

// ---- windows (unplugs, outages) ----

TEST(BusSimWindowClock, OpensEveryPeriodForItsLengthOnOneGrid) {
  const SteadyTime origin{};
  // A window every 10 s, open for 3 s. The first opens one full period after the origin, not at
  // once.
  bussim::WindowClock clock({10s, 3s}, origin);
  std::vector<std::pair<std::chrono::seconds, bool>> changes;
  for (auto t = 0s; t <= 35s; t += 1s) {
    // Step makes at most one change per call and tells whether it made one, so it is called until
    // nothing is left to do.
    while (clock.Step(origin + t))
      changes.emplace_back(t, clock.IsOpen());
  }
  const std::vector<std::pair<std::chrono::seconds, bool>> expected{
      {10s, true}, {13s, false}, {20s, true}, {23s, false}, {30s, true}, {33s, false}};
  EXPECT_EQ(changes, expected);
  // Woken late, it makes each change it missed, in turn, and keeps its grid.
  bussim::WindowClock late({10s, 3s}, origin);
  int steps = 0;
  // Up to 21 s the changes are open at 10, closed at 13 and open at 20, which leaves the close at
  // 23 s.
  while (late.Step(origin + 21s))
    ++steps;
  EXPECT_EQ(steps, 3);
  EXPECT_TRUE(late.IsOpen());
  EXPECT_EQ(late.NextChange(), origin + 23s);
}

// ---- record ----

// Each kind of event reads back as it was written, through the line a
// program finds in the file.
TEST(BusSimRecord, EveryEventReadsBackAsWritten) {
  using Kind = bussim::RecordEvent::Kind;
  const auto event = [](Kind kind, auto&& fill) {
    bussim::RecordEvent e;
    e.kind = kind;
    // Too large for 32 bits, so a reader that narrowed the number would fail the comparison.
    e.t = 1'234'567'890'123;
    // Runs after the time is set, because some events derive their end from it. Fields that are
    // not filled keep their defaults and must read back as such, since whole events are compared.
    fill(e);
    return e;
  };
  const std::vector<bussim::RecordEvent> events{
      event(Kind::kStart,
            [](auto& e) {
              e.port = "/dev/pts/7";
              // The quotes must be escaped in the line, or the string would end early when read.
              e.link = "/tmp/a \"b\"";
              e.wall = 1'797'569'528'073'272;
            }),
      event(Kind::kAttach, [](auto& e) { e.plug = 2; }),
      event(Kind::kDetach, [](auto& e) { e.plug = 2; }),
      event(Kind::kUnplug, [](auto& e) { e.plug = 2; }),
      event(Kind::kReplug,
            [](auto& e) {
              e.plug = 3;
              e.port = "/dev/pts/9";
            }),
      event(Kind::kRx,
            [](auto& e) {
              e.id = 5;
              e.bytes = {0x01, 0x40, 0x00, 0x00, 0x00, 0x0c};
              e.address = 1;
              e.function = 0x40;
            }),
      event(Kind::kRx,
            [](auto& e) {
              // One stray byte makes no request, so address and function are left unset, unlike in
              // the event before.
              e.id = 6;
              e.bytes = {0xff};
            }),
      event(Kind::kSilent,
            [](auto& e) {
              e.address = 2;
              e.function = 0x47;
              e.why = "outage";
              e.rx = 6;
            }),
      event(Kind::kTx,
            [](auto& e) {
              e.id = 9;
              e.from = bussim::Sender::kSecondMaster;
              e.bytes = {0x02, 0x41};
              e.burst = 4;
            }),
      event(Kind::kBytes,
            [](auto& e) {
              e.end = e.t + 3000;
              e.id = 9;
              e.from = bussim::Sender::kNoise;
              e.bytes = {0x00, 0xff, 0x7f};
              e.fate = bussim::Fate::kFull;
              e.plug = 1;
            }),
      event(Kind::kBurst,
            [](auto& e) {
              e.end = e.t + 4'000'000;
              e.burst = 4;
            }),
      event(Kind::kOutageBegin, [](auto& e) { e.address = 2; }),
      event(Kind::kOutageEnd, [](auto& e) { e.address = 2; }),
      event(Kind::kStop, [](auto&) {}),
  };
  for (const bussim::RecordEvent& e : events) {
    const std::string line = bussim::RecordLine(e);
    // The file holds one event per line; a line feed inside would break an event in two.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    std::string error;
    const auto back = bussim::ReadRecordLine(line, &error);
    ASSERT_TRUE(back) << line << ": " << error;
    EXPECT_EQ(*back, e) << line;
  }
}

// The lines go from text that is no object, through a missing or unknown kind, to single fields
// with unusable values.
TEST(BusSimRecord, ALineThatIsNoEventIsRefused) {
  for (const char* line :
       {"", "[]", "{\"t\":1}", "{\"t\":1,\"ev\":\"party\"}", "{\"t\":\"soon\",\"ev\":\"stop\"}",
        "{\"t\":1,\"ev\":\"rx\",\"hex\":\"0g\"}", "{\"t\":1,\"ev\":\"bytes\",\"fate\":\"lost\"}"}) {
    // Fresh for each line, so that a message left by the one before cannot pass for this one's.
    std::string error;
    EXPECT_FALSE(bussim::ReadRecordLine(line, &error)) << line;
    EXPECT_NE(error, "") << line;
  }
}

// ---- options ----

bussim::ParsedOptions Parse(std::vector<std::string> args) {
  // The first argument is the program's own name, as in main, and is not taken for an option.
  args.insert(args.begin(), "bussim");
  fixtures::Argv argv(std::move(args));
  return bussim::ParseOptions(argv.argc(), argv.argv());
}

TEST(BusSimOptions, DefaultsAndValues) {
  const auto defaults = Parse({});
  ASSERT_EQ(defaults.error, "");
  EXPECT_EQ(defaults.options.baud, 9600);
  ASSERT_EQ(defaults.options.devices.size(), 2u);
  EXPECT_EQ(defaults.options.devices[1].address, 2);
  EXPECT_EQ(defaults.options.replyDelay, 10ms);
  EXPECT_EQ(defaults.options.replyJitter, 5ms);
  EXPECT_FALSE(defaults.options.secondMaster);

  // Mixes the accepted spellings: short and long options, values after "=" or as the next
  // argument, decimal and hex numbers. A duration without a unit counts milliseconds, so "50" is
  // 50 ms.
  const auto set = Parse({"-b", "1200", "--devices=3,0x10", "--delay", "1.5s", "--delay-jitter",
                          "2ms", "--silent", "3:0x41,0x80", "--short", "16", "--master2-gap", "50",
                          "--noise", "2s", "--seed", "9", "--log", "x.log"});
  ASSERT_EQ(set.error, "");
  const bussim::SimOptions& o = set.options;
  EXPECT_EQ(o.baud, 1200);
  ASSERT_EQ(o.devices.size(), 2u);
  EXPECT_EQ(o.devices[1].address, 16);
  EXPECT_EQ(o.replyDelay, 1500ms);
  EXPECT_EQ(o.replyJitter, 2ms);
  EXPECT_TRUE(o.devices[0].silent.Contains(0x41));
  EXPECT_TRUE(o.devices[0].silent.Contains(0x80));
  EXPECT_FALSE(o.devices[0].silent.Contains(0x40));
  // An address without a list of codes means all codes; 16 names the same device as 0x10 above.
  EXPECT_TRUE(o.devices[1].shortened.all);
  ASSERT_TRUE(o.secondMaster) << "any --master2-* option turns it on";
  EXPECT_EQ(o.secondMaster->gap, 50ms);
  // Turned on by the gap alone, the second master takes its other settings from the defaults.
  EXPECT_EQ(o.secondMaster->period, 20s);
  EXPECT_EQ(o.secondMaster->jitter, 50ms);
  EXPECT_EQ(o.noiseEvery, 2s);
  EXPECT_EQ(o.seed, 9u);
  EXPECT_EQ(o.logPath, "x.log");
  EXPECT_FALSE(o.unplug);
  EXPECT_TRUE(o.outages.empty());
  EXPECT_EQ(o.recordPath, "");
  EXPECT_TRUE(Parse({"--help"}).help);
}

TEST(BusSimOptions, FaultsAndTheRecord) {
  const auto set = Parse({"--link", "/tmp/bus", "--unplug-every", "10s", "--record", "r.jsonl",
                          "--outage", "2:600s:60s", "--outage", "0x1:20s:1500ms"});
  ASSERT_EQ(set.error, "");
  const bussim::SimOptions& o = set.options;
  EXPECT_EQ(o.linkPath, "/tmp/bus");
  ASSERT_TRUE(o.unplug);
  EXPECT_EQ(o.unplug->every, 10s);
  EXPECT_EQ(o.unplug->length, 3s) << "out for 3 s unless --unplug-for says otherwise";
  // The length comes before the period here: the two depend on each other, yet their order on the
  // command line is free.
  EXPECT_EQ(Parse({"--link", "l", "--unplug-for", "500ms", "--unplug-every", "2s"})
                .options.unplug->length,
            500ms);
  EXPECT_EQ(o.recordPath, "r.jsonl");
  // The option may be repeated; each use adds an outage, kept in the order given.
  ASSERT_EQ(o.outages.size(), 2u);
  EXPECT_EQ(o.outages[0].address, 2);
  EXPECT_EQ(o.outages[0].window.every, 600s);
  EXPECT_EQ(o.outages[0].window.length, 60s);
  EXPECT_EQ(o.outages[1].address, 1);
  EXPECT_EQ(o.outages[1].window.length, 1500ms);
}

// Numbers are read as quorl reads its own; an empty device list is a bus
// without devices.
TEST(BusSimOptions, NumbersAsQuorlReadsThemAndAnEmptyDeviceList) {
  const auto set = Parse({"--seed", "010", "--baud", "+9600", "--short-length", "0xA"});
  ASSERT_EQ(set.error, "");
  EXPECT_EQ(set.options.seed, 8u) << "a leading 0 is octal";
  EXPECT_EQ(set.options.baud, 9600);
  EXPECT_EQ(set.options.shortSize, 10u);
  // An empty list is accepted, while an empty entry within a list, as in "1,,2", is refused
  // further down.
  const auto none = Parse({"--devices", ""});
  ASSERT_EQ(none.error, "");
  EXPECT_TRUE(none.options.devices.empty());
}

struct BadOptionCase {
  std::vector<std::string> args;
  std::string message;  // a part of the explanation
};
void PrintTo(const BadOptionCase& c, std::ostream* os) {
  *os << c.message;
}

class BusSimBadOptions : public testing::TestWithParam<BadOptionCase> {};

TEST_P(BusSimBadOptions, AreRejectedWithAClearMessage) {
  const auto parsed = Parse(GetParam().args);
  // Only part of the message is looked for, so its other wording may change without breaking the
  // case.
  EXPECT_NE(parsed.error.find(GetParam().message), std::string::npos) << parsed.error;
}

// Some refusals rest on rules set elsewhere: there is no device 3 because the default devices are
// 1 and 2, 08 fails as an octal number, 41 without 0x is decimal, and a short reply must stay
// below the full 23 bytes. A window must end before the next begins, so 2 s out of every 2 s is
// too long.
INSTANTIATE_TEST_SUITE_P(
    Cases, BusSimBadOptions,
    testing::Values(BadOptionCase{{"--baud", "fast"}, "--baud: \"fast\" is not a baud rate"},
                    BadOptionCase{{"--baud", "0"}, "is not a baud rate"},
                    BadOptionCase{{"--baud"}, "option --baud needs a value"},
                    BadOptionCase{{"-b"}, "option -b needs a value"},
                    BadOptionCase{{"--bogus"}, "unknown option --bogus"},
                    BadOptionCase{{"-x"}, "unknown option -x"},
                    BadOptionCase{{"--master2=yes"}, "option --master2 takes no value"},
                    BadOptionCase{{"stray"}, "unexpected argument \"stray\""},
                    BadOptionCase{{"--devices", "1,248"}, "\"248\" is no device address"},
                    BadOptionCase{{"--devices", "1,1"}, "address 1 given twice"},
                    BadOptionCase{{"--devices", "1,,2"}, "\"\" is no device address"},
                    BadOptionCase{{"--seed", "08"}, "is not a seed"},
                    BadOptionCase{{"--silent", "3"}, "--silent: there is no device 3"},
                    BadOptionCase{{"--short", "1:41"}, "\"41\" is not a function code"},
                    BadOptionCase{{"--short", "1:"}, "no function codes"},
                    BadOptionCase{{"--short-length", "23"}, "a length of 1..22 bytes"},
                    BadOptionCase{{"--master2-gap", "0"}, "is not a duration"},
                    BadOptionCase{{"--delay", "-5ms"}, "is not a duration"},
                    BadOptionCase{{"--delay", "5min"}, "is not a duration"},
                    BadOptionCase{{"--seed", "-1"}, "is not a seed"},
                    BadOptionCase{{"--unplug-every", "5s"}, "--unplug-every needs --link"},
                    BadOptionCase{{"--link", "l", "--unplug-for", "1s"},
                                  "--unplug-for needs --unplug-every"},
                    BadOptionCase{{"--link", "l", "--unplug-every", "2s", "--unplug-for", "2s"},
                                  "over only after the next one began"},
                    BadOptionCase{{"--link", ""}, "--link: the file name is empty"},
                    BadOptionCase{{"--record", ""}, "--record: the file name is empty"},
                    BadOptionCase{{"--outage", "3:10s:1s"}, "--outage: there is no device 3"},
                    BadOptionCase{{"--outage", "2:10s"}, "is not ADDR:EVERY:FOR"},
                    BadOptionCase{{"--outage", "2:0:1s"}, "is not ADDR:EVERY:FOR"},
                    BadOptionCase{{"--outage", "2:1s:5s"}, "over only after the next one began"}));

}  // namespace
