// The figures while a log is still open: when a poll is closed and counted,
// what counts as an answer for every output, the figures taken along the way
// against the one-shot report, and a follower's bounded lists over many hours.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "report/board/board_figures.h"
#include "report/follow/live_output.h"
#include "report/output/json_output.h"
#include "report/output/text_output.h"
#include "tests/report/poll_lines.h"
#include "tests/report/report_run.h"

namespace report {
namespace {

using namespace test;  // the small logs of poll_lines.h

std::string Stamped(const std::string& line) {
  return "2026/12/15 " + line;
}

std::int64_t PollsCounted(const Summary& s) {
  std::int64_t polls = 0;
  for (const auto& [key, c] : s.commands)
    polls += c.polls;
  return polls;
}

// One poll of 0140 at 10:00:00, then what follows it.
struct ClosingCase {
  const char* name;
  std::vector<std::string> after;  // "HH:MM:SS message"
  // The lines after the poll's own read when it is first counted; none: not by a line.
  std::optional<std::size_t> countedAfter = std::nullopt;
  // The log's quiet seconds after the last line that close it, when no line did.
  std::optional<std::int64_t> quietToClose = std::nullopt;
  std::string reply = "";  // of the poll itself
  PollOutcome outcome = PollOutcome::kNone;
  std::int64_t lateReplies = 0;
};

class PollClosingTest : public testing::TestWithParam<ClosingCase> {};

TEST_P(PollClosingTest, APollIsCountedOnceWhenItCloses) {
  const ClosingCase& c = GetParam();
  SummaryBuilder builder;
  for (const std::string& line : Poll("10:00:00", 1, c.reply))
    builder.OnLine(Stamped(line));
  EXPECT_EQ(PollsCounted(builder.SoFar()), 0) << "counted before anything followed it";
  for (std::size_t i = 0; i < c.after.size(); ++i) {
    builder.OnLine(Stamped(c.after[i]));
    const bool closed = c.countedAfter && i + 1 >= *c.countedAfter;
    EXPECT_EQ(PollsCounted(builder.SoFar()), closed ? 1 : 0) << "after " << c.after[i];
  }
  if (c.quietToClose) {
    EXPECT_FALSE(builder.Quiet(*c.quietToClose - 1));
    EXPECT_EQ(PollsCounted(builder.SoFar()), 0);
    EXPECT_TRUE(builder.Quiet(*c.quietToClose));
  }
  const Summary so = builder.SoFar();
  ASSERT_EQ(PollsCounted(so), 1);
  EXPECT_EQ(so.commands.at(0x0140).Count(c.outcome), 1);
  EXPECT_EQ(so.lateReplies, c.lateReplies);
  // The end of the log counts it no second time.
  const Summary end = builder.Finish();
  EXPECT_EQ(PollsCounted(end), 1);
  EXPECT_EQ(end.devices.at(1).polls, 1);
}

const std::string kTick = "FixRead: 2026-12-15T10:00:01.9+08:00 100ms";

const ClosingCase kClosingCases[] = {
    {"TheNextTickFirst",
     {"10:00:00 Rf:W:2<0102", "10:00:01 " + kTick, "10:00:01 Rf:W:2<0102"},
     2,
     {},
     kFull1,
     PollOutcome::kFull},
    {"TheWindowFirst", {"10:00:01 Rf:W:2<0102", "10:00:02 Rf:W:2<0102", "10:00:03 " + kTick}, 2},
    {"AConflictPauseWithNoNextPoll",
     {"10:00:01 串口多主机并发冲突", "10:00:01 Rf:W:6<024000000048", "10:00:02 Rf:W:4<00000000"},
     3},
    {"QuorlStopped", {}, {}, 2, kFull1, PollOutcome::kFull},
    {"QuorlStoppedAfterAShortReply",
     {"10:00:01 try..."},
     {},
     1,
     kFull1.substr(0, 4),
     PollOutcome::kShort},
    {"ALateReplyWithinTheWindowIsItsOwn",
     {"10:00:01 Rf:W:23<" + kFull1, "10:00:02 Rf:W:2<0102"},
     2,
     {},
     "",
     PollOutcome::kNone,
     1},
    {"AReplyAfterTheWindowIsTraffic", {"10:00:02 Rf:W:23<" + kFull1, "10:00:03 " + kTick}, 1},
    {"PiecesKeepItOpenPastTheWindow",
     {"10:00:01 Rf:W:6<" + kFull1.substr(0, 12), "10:00:02 Rf:W:6<" + kFull1.substr(12, 12),
      "10:00:02 Rf:W:11<" + kFull1.substr(24), "10:00:03 Rf:W:2<0102"},
     4,
     {},
     "",
     PollOutcome::kNone,
     1},
};
INSTANTIATE_TEST_SUITE_P(Cases, PollClosingTest, testing::ValuesIn(kClosingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Any reply bytes to a poll sent are an answer, good or bad; every output
// counts them alike: the summary, the status line and the board's shares.
TEST(AnswerTest, AnyReplyBytesAreAnAnswerForEveryOutput) {
  struct Case {
    const char* name;
    std::string reply;
    bool sendFailed;
    bool answer;
  };
  const std::vector<Case> cases{
      {"full", kFull1, false, true},
      {"full with a bad checksum", kFull1BadCrc, false, true},
      {"short", "0140", false, true},
      {"an error answer", "01c002e090", false, true},
      {"the frame echoed", "01400000000c", false, true},
      {"none", "", false, false},
      {"not sent", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SummaryBuilder builder;
    for (const std::string& line :
         Join({Poll("10:00:00", 1, c.reply, c.sendFailed), {"10:00:02 try..."}}))
      builder.OnLine(Stamped(line));
    const Summary s = builder.SoFar();
    const std::int64_t answers = c.answer ? 1 : 0;
    const std::int64_t sent = c.sendFailed ? 0 : 1;
    EXPECT_EQ(s.devices.at(1).answered, answers);
    EXPECT_EQ(Answered(s.commands.at(0x0140).outcomes), answers);
    EXPECT_EQ(SentPolls(s, 1), sent);
    EXPECT_EQ(s.devices.at(1).lastAnswer.has_value(), c.answer);
    const BoardModel board = BoardFromSummary(s, {"quorl.log", At("10:00:03"), 1});
    ASSERT_EQ(board.devices.size(), 1U);
    EXPECT_EQ(board.devices[0].answered.part, answers);
    EXPECT_EQ(board.devices[0].answered.whole, sent);
    ASSERT_TRUE(board.devices[0].answeredRecent.has_value());
    EXPECT_EQ(board.devices[0].answeredRecent->part, answers);
    EXPECT_EQ(board.devices[0].answeredRecent->whole, sent);
    const std::string status = StatusLine(s);
    EXPECT_NE(status.find(c.sendFailed ? " 1:-" : (c.answer ? " 1:100.0%" : " 1:0.0%")),
              std::string::npos)
        << status;
  }
}

std::vector<std::string> FixtureLines(const char* name) {
  std::istringstream in(test::ReadFile(test::Fixture(name)));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The timeline's buckets written out, for comparing.
std::string TimelineText(const Timeline& timeline) {
  std::string text = "resolution " + std::to_string(timeline.Resolution()) + "\n";
  for (const auto& [key, b] : timeline.Buckets()) {
    text += std::to_string(key) + ": " + std::to_string(b.reads) + " " +
            std::to_string(b.readBytes) + " " + std::to_string(b.foreignReads) + " " +
            std::to_string(b.readErrors);
    for (const auto& [address, counts] : b.polls)
      for (const std::int64_t n : counts)
        text += " " + std::to_string(address) + ":" + std::to_string(n);
    for (const auto& [address, counts] : b.badReplies)
      for (const std::int64_t n : counts)
        text += " bad " + std::to_string(address) + ":" + std::to_string(n);
    text += "\n";
  }
  return text;
}

// Everything the outputs show: the figures of the JSON and the timeline of the page.
std::string Shown(const Summary& s) {
  return SummaryJson(s) + TimelineText(s.timeline);
}

Summary OneShot(const std::vector<std::string>& lines, std::size_t count) {
  SummaryBuilder builder;
  for (std::size_t i = 0; i < count; ++i)
    builder.OnLine(lines[i]);
  return builder.Finish();
}

// All through a log, the figures so far are the one-shot report's of the log
// so far, but for the poll still open, which the one-shot report counts at its
// end and the follower once it closes; no figure goes back; at the end the
// follower, which keeps fewer events, says what the one-shot report says.
TEST(LiveFiguresTest, ThroughTheLogTheOneShotReportOfTheLogSoFar) {
  for (const char* name : {"port_away_back.log", "conflicts_restart.log", "late_replies.log",
                           "silent_short.log", "collision_demo.log", "shift_and_noise.log"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> lines = FixtureLines(name);
    ASSERT_GT(lines.size(), 50U);
    SummaryBuilder followed(QuorlCommands(), Retention::kRecentEvents);
    Summary before;
    std::size_t equalAt = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      followed.OnLine(lines[i]);
      const Summary now = followed.SoFar();
      for (const auto& [key, c] : before.commands)
        for (std::size_t o = 0; o < kPollOutcomes; ++o)
          ASSERT_GE(now.commands.at(key).outcomes[o], c.outcomes[o]) << "line " << i + 1;
      ASSERT_GE(now.conflictsInAll, before.conflictsInAll) << "line " << i + 1;
      // At every seventh line: the one-shot report of each is read from the
      // start again, and a sanitizer build takes its time over the JSON.
      if (i % 7 == 3) {
        const Summary oneShot = OneShot(lines, i + 1);
        const std::int64_t open = PollsCounted(oneShot) - PollsCounted(now);
        ASSERT_TRUE(open == 0 || open == 1) << "line " << i + 1;
        if (open == 0) {
          ASSERT_EQ(Shown(now), Shown(oneShot)) << "line " << i + 1;
          ++equalAt;
        }
      }
      before = now;
    }
    EXPECT_GT(equalAt, 0U);
    EXPECT_EQ(Shown(followed.Finish()), Shown(OneShot(lines, lines.size())));
  }
}

// The one-shot report leaves the live board's recent counts out: on every
// fixture it shows what a builder that counts them shows, and keeps none.
TEST(LiveFiguresTest, LeftOutOfAOneShotReportTheyChangeNothingShown) {
  for (const char* name : {"port_away_back.log", "conflicts_restart.log", "late_replies.log",
                           "silent_short.log", "collision_demo.log", "shift_and_noise.log"}) {
    SCOPED_TRACE(name);
    SummaryBuilder counted;
    SummaryBuilder leftOut(QuorlCommands(), Retention::kEveryEvent, RecentFigures::kLeftOut);
    for (const std::string& line : FixtureLines(name)) {
      counted.OnLine(line);
      leftOut.OnLine(line);
    }
    const Summary withRecent = counted.Finish();
    const Summary withoutRecent = leftOut.Finish();
    EXPECT_GT(withRecent.recent.SecondsKept(), 0U);
    EXPECT_EQ(withoutRecent.recent.SecondsKept(), 0U);
    EXPECT_EQ(Shown(withoutRecent), Shown(withRecent));
  }
}

// A follower over many hours of a busy, troubled bus: a conflict, an outage, a
// burst of failed reads, the port lost and back and a restart every 90 s. Its
// lists stay at their cap and its windows and timeline bounded, while every
// count stays whole; the one-shot report lists every event.
TEST(BoundedMemoryTest, AFollowersListsStayCappedOverManyHours) {
  constexpr std::int64_t kCycles = static_cast<std::int64_t>(kKeptEvents) + 200;
  constexpr std::int64_t kCycleSeconds = 90;
  SummaryBuilder follower(QuorlCommands(), Retention::kRecentEvents);
  SummaryBuilder oneShot;
  const LogTime start = At("00:00:00");
  std::string line;
  const auto add = [&](LogTime t, std::string_view message) {
    line = IsoText(t);
    line.replace(4, 1, "/").replace(7, 1, "/").replace(10, 1, " ");
    line += ' ';
    line += message;
    follower.OnLine(line);
    oneShot.OnLine(line);
  };
  for (std::int64_t cycle = 0; cycle < kCycles; ++cycle) {
    const LogTime t0 = start + cycle * kCycleSeconds;
    add(t0, "OpenCom:OK:&{COM3 9600 5ms}");
    for (std::int64_t p = 0; p < 10; ++p) {  // device 2 silent for its first four polls
      const LogTime t = t0 + 2 * p;
      const bool two = p % 2 == 1;
      add(t, "FixRead: 2026-12-15T00:00:00.5+08:00 100ms");
      add(t, two ? "Rc:Cmd: 170240" : "Rc:Cmd: 170140");
      add(t, two ? "FixRead:SendOk: 6 024000000048" : "FixRead:SendOk: 6 01400000000c");
      if (!two || p > 8)
        add(t, two ? "Rc:O:0240=0240" : "Rc:O:0140=" + kFull1);
    }
    add(t0 + 30, "串口多主机并发冲突");
    add(t0 + 31, "Rf:W:6<01400000000c");
    add(t0 + 40, "冲突解除");
    add(t0 + 50, "Rf:E: read COM3: gone");
    add(t0 + 51, "OpenCom:Lost:read COM3: gone");
    add(t0 + 55, "OpenCom:Back:&{COM3 9600 5ms}");
  }
  const Summary s = follower.Finish();
  const Summary all = oneShot.Finish();
  EXPECT_EQ(s.conflicts.size(), kKeptEvents);
  EXPECT_EQ(s.portAway.size(), kKeptEvents);
  EXPECT_EQ(s.readErrorBursts.size(), kKeptEvents);
  EXPECT_EQ(s.startTimes.size(), kKeptEvents);
  EXPECT_EQ(s.devices.at(2).outages.size(), kKeptEvents);
  // The latest are kept.
  EXPECT_EQ(s.conflicts.back().start, start + (kCycles - 1) * kCycleSeconds + 30);
  EXPECT_LE(s.timeline.Buckets().size(), kFollowerTimelineBuckets);
  EXPECT_LE(s.recent.SecondsKept(), static_cast<std::size_t>(RecentCounts::kSpan.count()));

  EXPECT_EQ(all.conflicts.size(), static_cast<std::size_t>(kCycles));
  EXPECT_EQ(all.devices.at(2).outages.size(), static_cast<std::size_t>(kCycles));
  for (const Summary* summary : {&s, &all}) {
    EXPECT_EQ(summary->conflictsInAll, kCycles);
    EXPECT_EQ(summary->conflictSeconds, 10 * kCycles);
    EXPECT_EQ(summary->portLossesInAll, kCycles);
    EXPECT_EQ(summary->readErrorBurstsInAll, kCycles);
    EXPECT_EQ(summary->starts, kCycles);
    EXPECT_EQ(summary->devices.at(2).outagesInAll, kCycles);
    EXPECT_EQ(summary->devices.at(2).longestOutage->count, 4);
    EXPECT_EQ(summary->devices.at(2).answered, kCycles);
    EXPECT_EQ(summary->devices.at(1).answered, 5 * kCycles);
  }
  // What the text and the findings say comes from the counts.
  EXPECT_EQ(SummaryText(s).substr(SummaryText(s).find("\nstarts")),
            SummaryText(all).substr(SummaryText(all).find("\nstarts")));
}

}  // namespace
}  // namespace report
