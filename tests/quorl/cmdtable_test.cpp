/*
 * Checks how the text table of poll commands becomes frames. Comma-separated hex entries are
 * parsed into bytes with a zeroed tail, a checksum then closes each frame, and a short handoff
 * record is derived from its first bytes. Bad entries are tested twice: through the parser, which
 * reports them to its caller, and through BuildFrames, which ends the process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorl/cmdtable.h"
#include "serialutil/crc.h"
#include "tests/common/poll_frames.h"

namespace quorl {
namespace {

using fixtures::kPollFrames;
using fixtures::PollFrame;
using support::Bytes;

TEST(FrameTable, BuiltInTableGivesSixteenFramesInOrderWithZeroTails) {
  const std::vector<Bytes> frames = BuildFrames(txCmd_fixread);
  // Stops here on a wrong count, since the loop uses the same index for both tables.
  ASSERT_EQ(frames.size(), kPollFrames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Bytes sent = PollFrame(i);
    // Only the two command bytes are compared with the bus frame; the four bytes after them stay
    // zero until the frame is closed.
    EXPECT_EQ(frames[i], (Bytes{sent[0], sent[1], 0, 0, 0, 0})) << "frame " << i;
  }
}

TEST(FrameTable, ClosedFramesMatchTheBusAndStayStableWhenClosedAgain) {
  std::vector<Bytes> frames = BuildFrames(txCmd_fixread);
  ASSERT_EQ(frames.size(), kPollFrames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    serialutil::SetCrc16(frames[i]);
    EXPECT_EQ(frames[i], PollFrame(i)) << "frame " << i;
    // Closing again must not count the checksum already in place, or the second result would
    // differ from the first.
    serialutil::SetCrc16(frames[i]);
    EXPECT_EQ(frames[i], PollFrame(i)) << "frame " << i << " closed twice";
  }
}

TEST(FrameTable, HandoffRecordsCarryReplyLengthAddressAndFunction) {
  const std::vector<Bytes> frames = BuildFrames(txCmd_fixread);
  ASSERT_EQ(frames.size(), kPollFrames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(MakeHandoff(frames[i]), (Bytes{23, PollFrame(i)[0], PollFrame(i)[1]}));
  }
  EXPECT_EQ(MakeHandoff(frames[15]), (Bytes{0x17, 0x02, 0x47}));
  // A one-byte frame has no function byte, so the record carries 0 there instead of reading past
  // the end.
  EXPECT_EQ(MakeHandoff(Bytes{0x09}), (Bytes{0x17, 0x09, 0x00}));  // never built, still defined
}

struct TableCase {
  const char* title;
  const char* table;
  std::vector<Bytes> frames;
  friend void PrintTo(const TableCase& c, std::ostream* os) { *os << c.title; }
};

class FrameTableParse : public ::testing::TestWithParam<TableCase> {};

// Each comma separates two entries, so "0140,,0240" gives three frames and an empty text still
// gives one. An entry yields its own bytes plus four zeros: "010300" becomes 3 + 4 = 7 bytes, an
// empty entry just 4.
TEST_P(FrameTableParse, SplitsAtEveryCommaAndDecodesEitherCase) {
  std::string bad = "untouched";
  const auto frames = ParseFrameTable(GetParam().table, &bad);
  ASSERT_TRUE(frames.has_value());
  EXPECT_EQ(*frames, GetParam().frames);
  // Success leaves the caller's error string as it was.
  EXPECT_EQ(bad, "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Tables, FrameTableParse,
    ::testing::Values(TableCase{"LowerCaseLikeUpper",
                                "0a40,0A40",
                                {{0x0A, 0x40, 0, 0, 0, 0}, {0x0A, 0x40, 0, 0, 0, 0}}},
                      TableCase{"EmptyText", "", {{0, 0, 0, 0}}},
                      TableCase{"EmptyMiddle",
                                "0140,,0240",
                                {{0x01, 0x40, 0, 0, 0, 0}, {0, 0, 0, 0}, {0x02, 0x40, 0, 0, 0, 0}}},
                      TableCase{"TrailingComma", "0140,", {{0x01, 0x40, 0, 0, 0, 0}, {0, 0, 0, 0}}},
                      TableCase{"LongerEntry", "010300", {{0x01, 0x03, 0x00, 0, 0, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.title); });

struct BadTableCase {
  const char* title;
  const char* table;
  const char* badEntry;
  friend void PrintTo(const BadTableCase& c, std::ostream* os) { *os << c.title; }
};

class FrameTableBad : public ::testing::TestWithParam<BadTableCase> {};

TEST_P(FrameTableBad, NamesTheFirstBadEntry) {
  std::string bad;
  EXPECT_FALSE(ParseFrameTable(GetParam().table, &bad).has_value());
  // The entry comes back exactly as written: blanks are not trimmed, so "0140, 0240" fails on "
  // 0240" with its leading space.
  EXPECT_EQ(bad, GetParam().badEntry);
}

INSTANTIATE_TEST_SUITE_P(Tables, FrameTableBad,
                         ::testing::Values(BadTableCase{"OddLength", "0140,014,0240", "014"},
                                           BadTableCase{"NotHex", "01g0", "01g0"},
                                           BadTableCase{"Space", "0140, 0240", " 0240"},
                                           BadTableCase{"FirstOfTwo", "0140,x,y", "x"}),
                         [](const auto& info) { return std::string(info.param.title); });

// The fatal stop: the log line, then the panic text, an empty line and a trace.
class FrameTableDeath : public ::testing::TestWithParam<const char*> {
 protected:
  // The threadsafe style runs the test binary afresh for the dying child, so it doesn't depend on
  // threads alive at a fork.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(FrameTableDeath, BadEntryLogsAndStopsWithStatusTwo) {
  const std::string entry = GetParam();
  // Dots for the stamp's digits: GoogleTest's regular expressions on Windows
  // have no brackets or counts.
  const std::string pattern =
      "^..../../.. ..:..:.. "
      "Err:Invalid:txCmd_fixread:" +
      entry +
      "\n"
      "panic: Err:Invalid:txCmd_fixread:" +
      entry + "\n\nthread ";
  // The bad entry sits between two good ones, so the message must single it out. The pattern is
  // anchored only at the start: the log line has to come first, while the trace after "thread "
  // may vary.
  EXPECT_EXIT(BuildFrames("0140," + entry + ",0240"), ::testing::ExitedWithCode(2), pattern);
}

INSTANTIATE_TEST_SUITE_P(Entries, FrameTableDeath, ::testing::Values("014", "01g0"));

}  // namespace
}  // namespace quorl
