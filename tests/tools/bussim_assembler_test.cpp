#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "serialutil/crc.h"
#include "support/hex.h"
#include "tools/bussim/assembler.h"
#include "tools/bussim/frames.h"

namespace {

using namespace std::chrono_literals;
using bussim::FrameAssembler;
using bussim::Received;
using bussim::SteadyTime;

constexpr auto kGap = 4ms;

support::Bytes Hex(std::string_view text) {
  return support::HexDecode(text).value();
}

// "F:01400000000c" for a frame, "G:aabb" for unusable bytes.
std::string Show(const Received& r) {
  return (r.frame ? "F:" : "G:") + support::HexEncode(r.bytes);
}

struct Chunk {
  std::string hex;
  std::chrono::milliseconds at;  // arrival, after the start
};

struct AssemblerCase {
  std::string name;
  std::vector<Chunk> chunks;
  std::vector<std::string> expected;  // everything reported, in order, once the line fell quiet
};
void PrintTo(const AssemblerCase& c, std::ostream* os) {
  *os << c.name;
}

class BusSimAssemblerTest : public testing::TestWithParam<AssemblerCase> {};

TEST_P(BusSimAssemblerTest, CutsTheStreamIntoRequestsAndGarbage) {
  const AssemblerCase& c = GetParam();
  const SteadyTime start{};
  FrameAssembler assembler(kGap);
  std::vector<std::string> seen;
  for (const Chunk& chunk : c.chunks)
    for (const Received& r : assembler.Feed(Hex(chunk.hex), start + chunk.at))
      seen.push_back(Show(r));
  for (const Received& r : assembler.Expire(start + 10s))
    seen.push_back(Show(r));
  EXPECT_EQ(seen, c.expected);
  EXPECT_FALSE(assembler.Deadline()) << "nothing may stay pending after a silence";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, BusSimAssemblerTest,
    testing::Values(
        AssemblerCase{"FixedRead", {{"01400000000c", 0ms}}, {"F:01400000000c"}},
        AssemblerCase{"Probe", {{"01800180", 0ms}}, {"F:01800180"}},
        AssemblerCase{
            "BackToBack", {{"01400000000c02800170", 0ms}}, {"F:01400000000c", "F:02800170"}},
        AssemblerCase{"SplitWithinAFrame", {{"0140", 0ms}, {"0000000c", 1ms}}, {"F:01400000000c"}},
        AssemblerCase{"GarbageBeforeAFrame", {{"aabb01800180", 0ms}}, {"G:aabb", "F:01800180"}},
        AssemblerCase{"BadCrc", {{"01400000000d", 0ms}}, {"G:01400000000d"}},
        AssemblerCase{"NonZeroMiddleBytes", {{"01400100000c", 0ms}}, {"G:01400100000c"}},
        AssemblerCase{"UnknownFunction", {{"01480000", 0ms}}, {"G:01480000"}},
        // The first six bytes look like a fixed read but fail the CRC; the
        // search slides on and finds the real frame inside.
        AssemblerCase{"FrameHiddenBehindAFalseStart",
                      {{"0140000001400000000c", 0ms}},
                      {"G:01400000", "F:01400000000c"}},
        // A silence ends the cut-off frame; what follows is judged afresh.
        AssemblerCase{"PartialThenGapThenFrame",
                      {{"014000", 0ms}, {"01400000000c", 20ms}},
                      {"G:014000", "F:01400000000c"}},
        AssemblerCase{"PartialAtTheEnd", {{"01400000", 0ms}}, {"G:01400000"}},
        // Without the gap the tail would have completed 01 40 00 00 00 0c wrongly.
        AssemblerCase{
            "GapBreaksAFrameInTwo", {{"01400000", 0ms}, {"000c", 10ms}}, {"G:01400000", "G:000c"}},
        AssemblerCase{"FrameForAnyAddress", {{"05800340", 0ms}}, {"F:05800340"}}),
    [](const auto& info) { return info.param.name; });

// Whatever comes in, every byte is reported exactly once and in order, and
// every frame reported has the right shape and CRC.
TEST(BusSimAssemblerRobustness, RandomStreamsLoseNothingAndYieldOnlyValidFrames) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> pick(0, 9);
  const support::Bytes valid[] = {bussim::FixReadFrame(1, 0x40), bussim::FixReadFrame(2, 0x47),
                                  bussim::ProbeFrame(2)};
  FrameAssembler assembler(kGap);
  SteadyTime now{};
  support::Bytes sent;
  support::Bytes reported;
  std::size_t frames = 0;
  const auto take = [&](const std::vector<Received>& out) {
    for (const Received& r : out) {
      reported.insert(reported.end(), r.bytes.begin(), r.bytes.end());
      if (!r.frame)
        continue;
      ++frames;
      EXPECT_TRUE(serialutil::HasValidCrc16(r.bytes)) << support::HexEncode(r.bytes);
      EXPECT_EQ(r.bytes.size(),
                r.frame->IsProbe() ? bussim::kProbeFrameSize : bussim::kFixReadFrameSize);
    }
  };
  for (int round = 0; round < 20000; ++round) {
    support::Bytes chunk;
    const int kind = pick(random);
    if (kind < 3)
      chunk = valid[kind];
    for (int i = pick(random) - 4; i > 0; --i)
      chunk.push_back(static_cast<std::uint8_t>(byte(random)));
    now += pick(random) < 7 ? 1ms : 20ms;
    sent.insert(sent.end(), chunk.begin(), chunk.end());
    take(assembler.Feed(chunk, now));
  }
  take(assembler.Expire(now + 1s));
  EXPECT_EQ(reported, sent);
  EXPECT_GT(frames, 3000u) << "the valid frames fed in must mostly be found";
}

}  // namespace
