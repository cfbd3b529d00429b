// The reply to one poll put together from quorl's reply line and the
// listening reads after it: a table of what a device may do after a poll of
// 0140 at 10:00:00 that asks for 23 bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/command_set.h"
#include "report/reply_assembly.h"

namespace report {
namespace {

// A whole reply of device 1 to 0140 with a good CRC, and the same with a bad one.
const std::string kWhole = "014012000103ef03f203ff040c0419041c042904366a7f";
// Only the last byte differs, 7e for 7f, so length, address and function still fit and the CRC
// alone decides.
const std::string kBadCrc = "014012000103ef03f203ff040c0419041c042904366a7e";

// The result is dereferenced unchecked, so `hms` must be a valid "HH:MM:SS".
LogTime At(const char* hms) {
  return *ParseLogStamp(std::string("2026/12/15 ") + hms);
}

// One poll's history and the result expected from it. The defaults describe a poll that got no
// reply, so a case names just what departs from that.
struct AssemblyCase {
  const char* name;
  std::vector<std::string> lines;  // "HH:MM:SS message" after the record
  // Bytes in the accepted reply line; nullopt means there was none, even if a late reply turned up
  // in the reads.
  std::optional<std::uint32_t> collected = std::nullopt;
  ReplyRest rest = ReplyRest::kNone;
  bool badCrc = false;
  int refusedReplies = 0;
  // Times at which a read could still change the result, and those at which none could.
  std::vector<const char*> openAt = {};
  std::vector<const char*> closedAt = {};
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
      // TakeReply returns false for a line it refuses, and the loop goes on, so a case can show
      // that a refusal leaves the earlier result alone.
      refused += assembly.TakeReply(line) ? 0 : 1;
    } else {
      // Catches a mistyped table line, which would otherwise parse as kOther and be fed in as a
      // read.
      ASSERT_EQ(line.kind, LineKind::kRead) << text;
      // A one-byte read has address and function 0 for want of data, so it must not be looked up
      // as a command.
      assembly.TakeRead(line,
                        line.count >= 2 && QuorlCommands().IsCommand(line.address, line.function));
    }
  }
  const AssembledReply result = assembly.Result();
  EXPECT_EQ(result.collected, c.collected);
  // The bytes are those of the reply line alone. A rest found in later reads shows in `rest` and
  // isn't appended: ShortReplyRestInPieces ends with 2 bytes, not 23.
  EXPECT_EQ(result.bytes.size(), c.collected.value_or(0));
  EXPECT_EQ(result.rest, c.rest);
  EXPECT_EQ(result.badCrc, c.badCrc);
  EXPECT_EQ(refused, c.refusedReplies);
  // Asked after all lines are in, so the answers hold for the final state and not for the moments
  // between lines.
  for (const char* t : c.openAt)
    EXPECT_TRUE(assembly.OpenAt(At(t))) << t;
  for (const char* t : c.closedAt)
    EXPECT_FALSE(assembly.OpenAt(At(t))) << t;
}

// The rest of a short reply has to complete the 23 bytes: 2 from the reply line, then 6 and 15
// from reads. Reads count up to one second after the poll; at 10:00:02 the same bytes are ignored.
// A late reply already begun gets longer: with 6 bytes read at 10:00:01 it is still open at
// 10:00:02, whereas a short reply with a read at that time is closed by then. The CRC covers all
// that the reply line holds, so one byte too many makes a good reply fail.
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
     {"10:00:00 Rc:O:0140=" + kWhole},
     23,
     ReplyRest::kNone,
     false,
     0,
     {},
     {"10:00:00"}},
    {"WholeReplyBadCrc", {"10:00:00 Rc:O:0140=" + kBadCrc}, 23, ReplyRest::kNone, true},
    {"LongerThanAskedIsCheckedWhole",
     {"10:00:00 Rc:O:0140=" + kWhole + "01"},
     24,
     ReplyRest::kNone,
     true},
    {"ShortReplyRestInPieces",
     {"10:00:00 Rc:O:0140=" + kWhole.substr(0, 4), "10:00:00 Rf:W:6<" + kWhole.substr(4, 12),
      "10:00:01 Rf:W:15<" + kWhole.substr(16)},
     2,
     ReplyRest::kPieces,
     false,
     0,
     {},
     {"10:00:01"}},
    {"ShortReplyRestInALongerRead",
     {"10:00:00 Rc:O:0140=" + kWhole.substr(0, 4), "10:00:00 Rf:W:23<" + kWhole.substr(4) + "0102"},
     2,
     ReplyRest::kPieces},
    {"ShortReplyStillCollecting",
     {"10:00:00 Rc:O:0140=" + kWhole.substr(0, 4), "10:00:01 Rf:W:6<" + kWhole.substr(4, 12)},
     2,
     ReplyRest::kNone,
     false,
     0,
     {"10:00:01"},
     {"10:00:02"}},
    {"ShortReplyRestDoesNotCheck",
     {"10:00:00 Rc:O:0140=" + kWhole.substr(0, 4), "10:00:00 Rf:W:21<" + kBadCrc.substr(4)},
     2,
     ReplyRest::kNone,
     false,
     0,
     {},
     {"10:00:00"}},
    {"ShortReplyRestTooLate",
     {"10:00:00 Rc:O:0140=" + kWhole.substr(0, 4), "10:00:02 Rf:W:21<" + kWhole.substr(4)},
     2},
    {"LateReplyInPieces",
     {"10:00:01 Rf:W:6<" + kWhole.substr(0, 12), "10:00:01 Rf:W:17<" + kWhole.substr(12)},
     std::nullopt,
     ReplyRest::kLate,
     false,
     0,
     {},
     {"10:00:01"}},
    {"LateReplyBegunWaitsForItsRest",
     {"10:00:01 Rf:W:6<" + kWhole.substr(0, 12)},
     std::nullopt,
     ReplyRest::kNone,
     false,
     0,
     {"10:00:02"},
     {"10:00:03"}},
    {"LateReplyCountsOnceThoughReadTwice",
     {"10:00:01 Rf:W:23<" + kWhole, "10:00:01 Rf:W:23<" + kWhole},
     std::nullopt,
     ReplyRest::kLate},
    {"AnotherMastersCommandIsNoLateReply",
     {"10:00:00 Rf:W:6<01400000000c", "10:00:00 Rf:W:4<00000000", "10:00:00 Rf:W:23<" + kWhole},
     std::nullopt,
     ReplyRest::kNone,
     false,
     0,
     {"10:00:01"}},
    {"AnotherMastersCommandThenTheReply",
     {"10:00:00 Rf:W:6<01400000000c", "10:00:00 Rf:W:17<" + kWhole.substr(0, 34),
      "10:00:01 Rf:W:23<" + kWhole},
     std::nullopt,
     ReplyRest::kLate},
    {"TheSameBytesTwoSecondsOn", {"10:00:02 Rf:W:23<" + kWhole}, std::nullopt},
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
     {"10:00:00 Rc:O:0140=" + kWhole, "10:00:00 Rc:O:0140=" + kWhole.substr(0, 4)},
     23,
     ReplyRest::kNone,
     false,
     1},
};
INSTANTIATE_TEST_SUITE_P(Cases, ReplyAssemblyTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace report
