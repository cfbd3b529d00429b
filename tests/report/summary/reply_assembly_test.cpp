// The reply to one poll put together, as a table of what a device may do
// after it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/read/log_line.h"
#include "report/summary/command_set.h"
#include "report/summary/reply_assembly.h"
#include "tests/report/poll_lines.h"

namespace report {
namespace {

using namespace test;  // the small logs of poll_lines.h

// The reply to one poll of 0140 at 10:00:00 that asks for 23 bytes, put
// together from quorl's reply line and the listening reads after it.
struct AssemblyCase {
  const char* name;
  std::vector<std::string> lines;  // "HH:MM:SS message" after the record
  std::optional<std::uint32_t> collected = std::nullopt;
  ReplyRest rest = ReplyRest::kNone;
  bool badCrc = false;
  int refusedReplies = 0;
  // Times at which a read could still change the result, and those at which none could.
  std::vector<const char*> openAt = {};
  std::vector<const char*> closedAt = {};
  // A bad reply: where the polled address and function code begin again.
  std::optional<std::size_t> shiftedBy = std::nullopt;
};

class ReplyAssemblyTest : public testing::TestWithParam<AssemblyCase> {};

TEST_P(ReplyAssemblyTest, PutsTheReplyTogether) {
  const AssemblyCase& c = GetParam();
  ReplyAssembly assembly(PollRecord{0x01, 0x40, 23, At("10:00:00")});
  int refused = 0;
  for (const std::string& text : c.lines) {
    const std::string stamped = "2026/12/15 " + text;
    const LogLine line = ParseLogLine(stamped);  // its views point into `stamped`
    if (line.kind == LineKind::kReply) {
      refused += assembly.TakeReply(line) ? 0 : 1;
    } else {
      ASSERT_EQ(line.kind, LineKind::kRead) << text;
      assembly.TakeRead(line,
                        line.count >= 2 && QuorlCommands().IsCommand(line.address, line.function));
    }
  }
  const AssembledReply result = assembly.Result();
  EXPECT_EQ(result.collected, c.collected);
  EXPECT_EQ(result.bytes.size(), c.collected.value_or(0));
  EXPECT_EQ(result.rest, c.rest);
  EXPECT_EQ(result.badCrc, c.badCrc);
  EXPECT_EQ(refused, c.refusedReplies);
  EXPECT_EQ(result.shiftedBy, c.shiftedBy);
  for (const char* t : c.openAt)
    EXPECT_TRUE(assembly.OpenAt(At(t))) << t;
  for (const char* t : c.closedAt)
    EXPECT_FALSE(assembly.OpenAt(At(t))) << t;
}

const AssemblyCase kCases[] = {
    {"NothingYet",
     {},
     std::nullopt,
     ReplyRest::kNone,
     false,
     0,
     {"10:00:00", "10:00:01"},
     {"10:00:02"}},
    {"WholeReply",
     {"10:00:00 Rc:O:0140=" + kFull1},
     23,
     ReplyRest::kNone,
     false,
     0,
     {},
     {"10:00:00"}},
    {"WholeReplyBadCrc",
     {"10:00:00 Rc:O:0140=" + kFull1BadCrc},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {"10:00:00"}},
    // Leftover bytes before the reply: the rest of it comes as listening
    // traffic, and the frame from the address on checks.
    {"ShiftedByOneAndFinishedByTheReadAfterIt",
     {"10:00:00 Rc:O:0140=cc" + kFull1.substr(0, 44), "10:00:00 Rf:W:3<7f0102"},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {"10:00:00"},
     1},
    {"ShiftedWaitsForTheRestOfTheFrame",
     {"10:00:00 Rc:O:0140=cc00" + kFull1.substr(0, 42)},
     23,
     ReplyRest::kNone,
     true,
     0,
     {"10:00:00", "10:00:01"},
     {"10:00:02"},
     2},
    {"ShiftedRestInTwoReads",
     {"10:00:00 Rc:O:0140=cc00" + kFull1.substr(0, 42), "10:00:00 Rf:W:1<6a", "10:00:01 Rf:W:1<7f"},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {"10:00:01"},
     2},
    // As recorded when another master's exchange came first: its tail, then
    // the first two bytes of the reply, and nothing more in the log.
    {"OnlyTheStartOfTheShiftedFrame",
     {"10:00:00 Rc:O:0140=12000c05e005ed05f005fd060a0617061a0627852b0140"},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {},
     21},
    {"ShiftedRestTooLateToTell",
     {"10:00:00 Rc:O:0140=cc" + kFull1.substr(0, 44), "10:00:02 Rf:W:1<7e"},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {},
     1},
    {"FurtherInButTheFrameFromThereDoesNotCheck",
     {"10:00:00 Rc:O:0140=cc" + kFull1.substr(0, 44), "10:00:00 Rf:W:1<7e"},
     23,
     ReplyRest::kNone,
     true},
    // The adapter's echo of the poll frame ahead of the reply.
    {"EchoThenTheReply",
     {"10:00:00 Rc:O:0140=01400000000c" + kFull1.substr(0, 34),
      "10:00:00 Rf:W:6<" + kFull1.substr(34)},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {},
     6},
    // The second candidate is the one whose frame checks.
    {"TheFirstCandidateFailsTheSecondChecks",
     {"10:00:00 Rc:O:0140=cc0140dd" + kFull1.substr(0, 38), "10:00:00 Rf:W:4<" + kFull1.substr(38)},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {"10:00:00"},
     4},
    {"LongerThanAskedIsCheckedWhole",
     {"10:00:00 Rc:O:0140=" + kFull1 + "01"},
     24,
     ReplyRest::kNone,
     true},
    {"ShortReplyRestInPieces",
     {"10:00:00 Rc:O:0140=" + kFull1.substr(0, 4), "10:00:00 Rf:W:6<" + kFull1.substr(4, 12),
      "10:00:01 Rf:W:15<" + kFull1.substr(16)},
     2,
     ReplyRest::kPieces,
     false,
     0,
     {},
     {"10:00:01"}},
    {"ShortReplyRestInALongerRead",
     {"10:00:00 Rc:O:0140=" + kFull1.substr(0, 4), "10:00:00 Rf:W:23<" + kFull1.substr(4) + "0102"},
     2,
     ReplyRest::kPieces},
    {"ShortReplyStillCollecting",
     {"10:00:00 Rc:O:0140=" + kFull1.substr(0, 4), "10:00:01 Rf:W:6<" + kFull1.substr(4, 12)},
     2,
     ReplyRest::kNone,
     false,
     0,
     {"10:00:01"},
     {"10:00:02"}},
    {"ShortReplyRestDoesNotCheck",
     {"10:00:00 Rc:O:0140=" + kFull1.substr(0, 4), "10:00:00 Rf:W:21<" + kFull1BadCrc.substr(4)},
     2,
     ReplyRest::kNone,
     false,
     0,
     {},
     {"10:00:00"}},
    {"ShortReplyRestTooLate",
     {"10:00:00 Rc:O:0140=" + kFull1.substr(0, 4), "10:00:02 Rf:W:21<" + kFull1.substr(4)},
     2},
    {"LateReplyInPieces",
     {"10:00:01 Rf:W:6<" + kFull1.substr(0, 12), "10:00:01 Rf:W:17<" + kFull1.substr(12)},
     std::nullopt,
     ReplyRest::kLate,
     false,
     0,
     {},
     {"10:00:01"}},
    {"LateReplyBegunWaitsForItsRest",
     {"10:00:01 Rf:W:6<" + kFull1.substr(0, 12)},
     std::nullopt,
     ReplyRest::kNone,
     false,
     0,
     {"10:00:02"},
     {"10:00:03"}},
    {"LateReplyCountsOnceThoughReadTwice",
     {"10:00:01 Rf:W:23<" + kFull1, "10:00:01 Rf:W:23<" + kFull1},
     std::nullopt,
     ReplyRest::kLate},
    {"AnotherMastersCommandIsNoLateReply",
     {"10:00:00 Rf:W:6<01400000000c", "10:00:00 Rf:W:4<00000000", "10:00:00 Rf:W:23<" + kFull1},
     std::nullopt,
     ReplyRest::kNone,
     false,
     0,
     {"10:00:01"}},
    {"AnotherMastersCommandThenTheReply",
     {"10:00:00 Rf:W:6<01400000000c", "10:00:00 Rf:W:17<" + kFull1.substr(0, 34),
      "10:00:01 Rf:W:23<" + kFull1},
     std::nullopt,
     ReplyRest::kLate},
    {"TheSameBytesTwoSecondsOn", {"10:00:02 Rf:W:23<" + kFull1}, std::nullopt},
    {"AnotherCommandsReply",
     {"10:00:00 Rf:W:23<024012000103ef03f203ff040c0419041c042904366a7f"},
     std::nullopt},
    {"AReplyLineOfAnotherCommandIsRefused",
     {"10:00:00 Rc:O:0240=0240"},
     std::nullopt,
     ReplyRest::kNone,
     false,
     1},
    {"ASecondReplyLineIsRefused",
     {"10:00:00 Rc:O:0140=" + kFull1, "10:00:00 Rc:O:0140=" + kFull1.substr(0, 4)},
     23,
     ReplyRest::kNone,
     false,
     1},
};
INSTANTIATE_TEST_SUITE_P(Cases, ReplyAssemblyTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace report
