// The board's figures from the summary of what was read: quorl's state, each
// device's answers over the last ten minutes and since the start, the time in
// conflict today, the last minute's traffic, bad replies by cause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/board/board_figures.h"
#include "report/board/board_render.h"
#include "tests/report/poll_lines.h"

namespace report {
namespace {

using namespace test;  // the small logs of poll_lines.h

// The board at `now`, the log quiet since its last line (as the board's clock has it).
BoardModel Board(const Summary& s, LogTime now) {
  return BoardFromSummary(s, {"quorl.log", now, s.last ? now - *s.last : 0});
}

// "2026/12/15 10:00:00" for any time.
std::string Stamp(LogTime t) {
  std::string stamp = IsoText(t);
  std::replace(stamp.begin(), stamp.end(), '-', '/');
  stamp[10] = ' ';
  return stamp;
}

TEST(BoardFiguresTest, QuorlsStateIsWhatTheLogLeftOpen) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    QuorlActivity activity;
    std::optional<LogTime> since;
    std::optional<LogTime> conflictSince;
  };
  const std::vector<std::string> polling = Poll("10:00:00", 1, kFull1);
  const std::vector<Case> cases{
      {"nothing read", {}, QuorlActivity::kNoLineYet, {}, {}},
      {"polling", polling, QuorlActivity::kPolling, {}, {}},
      {"a conflict", Join({polling, {"10:00:03 串口多主机并发冲突"}}),
       QuorlActivity::kPausedByConflict, At("10:00:03"), At("10:00:03")},
      {"a conflict over",
       Join({polling, {"10:00:03 串口多主机并发冲突", "10:00:05 冲突解除"}}),
       QuorlActivity::kPolling,
       {},
       {}},
      {"the port lost in a conflict",
       Join({polling, {"10:00:03 串口多主机并发冲突", "10:00:04 OpenCom:Lost:read COM3: gone"}}),
       QuorlActivity::kPortAway, At("10:00:04"), At("10:00:03")},
      {"the port back",
       Join({polling,
             {"10:00:04 OpenCom:Lost:read COM3: gone", "10:00:06 OpenCom:Back:&{COM3 9600 5ms}"}}),
       QuorlActivity::kPolling,
       {},
       {}},
  };
  for (const Case& c : cases) {
    const BoardModel board = Board(Summarize(c.lines), At("10:00:10"));
    EXPECT_EQ(board.activity, c.activity) << c.name;
    EXPECT_EQ(board.activitySince, c.since) << c.name;
    EXPECT_EQ(board.conflicts.since, c.conflictSince) << c.name;
  }
  // Lines that are not quorl's tell nothing of it.
  SummaryBuilder builder;
  builder.OnLine("hello");
  const BoardModel board = Board(builder.Finish(), 0);
  EXPECT_EQ(board.activity, QuorlActivity::kNoLineYet);
  EXPECT_FALSE(board.lastLine.has_value());
}

// Each device's bad replies, over all its commands, by cause; a wide board
// shows them as "total (shifted/collision/noise)".
TEST(BoardFiguresTest, EachDevicesBadRepliesByCause) {
  const std::string bad0240 = "024012000107d707da07e707f4080108040811081e25cd";
  const Summary s = Summarize(Join({
      Poll("10:00:00", 1, kFull1BadCrc),  // noise
      Poll("10:00:02", 2, bad0240),
      {"10:00:03 串口多主机并发冲突", "10:00:05 冲突解除"},  // device 2's: a collision
      // Two seconds after the conflict: device 1's second, shifted by one byte.
      Poll("10:00:07", 1, "cc" + kFull1.substr(0, 44)),
      {"10:00:07 Rf:W:1<7f"},
      Poll("10:00:09", 1, kFull1),
  }));
  const BoardModel board = Board(s, At("10:00:10"));
  ASSERT_EQ(board.devices.size(), 2U);
  const auto expect = [](const BadReplies& bad, std::int64_t total, std::int64_t shifted,
                         std::int64_t collision, std::int64_t noise) {
    EXPECT_EQ(bad.total, total);
    ASSERT_TRUE(bad.byCause);
    EXPECT_EQ((*bad.byCause)[BadCrcCause::kShifted], shifted);
    EXPECT_EQ((*bad.byCause)[BadCrcCause::kCollision], collision);
    EXPECT_EQ((*bad.byCause)[BadCrcCause::kNoise], noise);
  };
  expect(board.devices[0].bad, 2, 1, 0, 1);
  expect(board.devices[1].bad, 1, 0, 1, 0);

  // The kinds take one column more than the wide board's least width, where
  // the last header would be cut.
  const std::vector<ScreenLine> lines = RenderBoard(board, {kWideBoard + 1, 24});
  const auto row = [&](const std::string& start) {
    for (const ScreenLine& line : lines)
      if (line.text.starts_with(start))
        return line.text;
    return std::string();
  };
  EXPECT_NE(row("     1").find("2 (1/0/1)"), std::string::npos) << row("     1");
  EXPECT_NE(row("     2").find("1 (0/1/0)"), std::string::npos) << row("     2");
}

TEST(BoardFiguresTest, EachDevicesAnswersRecentlyAndSinceTheStart) {
  const Summary s = Summarize(Join({
      Poll("09:45:00", 1, kFull1), Poll("09:45:02", 1, kFull1),  // before the last ten minutes
      Poll("09:55:00", 1, kFull1BadCrc),                         // an answer, but a bad one
      Poll("09:55:02", 1), Poll("10:00:00", 1, kFull1), Poll("10:00:02", 2), Poll("10:00:04", 2),
      Poll("10:00:06", 2),  // device 2 silent
  }));
  const BoardModel board = Board(s, At("10:00:10"));
  ASSERT_EQ(board.devices.size(), 2U);
  const BoardDevice& one = board.devices[0];
  EXPECT_EQ(one.address, 1);
  EXPECT_EQ(one.lastAnswer, At("10:00:00"));
  EXPECT_EQ(one.answered.part, 4);
  EXPECT_EQ(one.answered.whole, 5);
  ASSERT_TRUE(one.answeredRecent.has_value());
  EXPECT_EQ(one.answeredRecent->part, 2);
  EXPECT_EQ(one.answeredRecent->whole, 3);
  EXPECT_EQ(one.bad.total, 1);
  EXPECT_FALSE(one.silence.has_value());

  const BoardDevice& two = board.devices[1];
  EXPECT_EQ(two.address, 2);
  EXPECT_FALSE(two.lastAnswer.has_value());
  ASSERT_TRUE(two.silence.has_value());
  EXPECT_EQ(two.silence->from, At("10:00:02"));
  EXPECT_EQ(two.silence->count, 3);
  EXPECT_EQ(two.answeredRecent->part, 0);
  EXPECT_EQ(two.answeredRecent->whole, 3);

  // Ten minutes on, device 1 has no polls in the window.
  const BoardModel later = Board(s, At("10:10:01"));
  EXPECT_EQ(later.devices[0].answeredRecent->whole, 0);
}

TEST(BoardFiguresTest, TimeInConflictTodayCountsFromMidnightToNow) {
  SummaryBuilder builder;
  const LogTime midnight = At("00:00:00");
  for (const auto& [t, message] : std::vector<std::pair<LogTime, std::string>>{
           {midnight - 3600, "OpenCom:OK:&{COM3 9600 5ms}"},
           {midnight - 7200 + 3600, "串口多主机并发冲突"},  // yesterday: counts for yesterday
           {midnight - 3000, "冲突解除"},
           {midnight - 60, "串口多主机并发冲突"},  // over midnight: a minute of it today
           {midnight + 60, "冲突解除"},
           {midnight + 600, "串口多主机并发冲突"},  // a restart ends it with no known end
           {midnight + 630, "OpenCom:OK:&{COM3 9600 5ms}"},
           {midnight + 1200, "串口多主机并发冲突"},  // under way: up to now
       })
    builder.OnLine(Stamp(t) + " " + message);
  const BoardModel board = Board(builder.Finish(), midnight + 1245);
  EXPECT_EQ(board.conflicts.count, 4);
  EXPECT_EQ(board.conflicts.since, midnight + 1200);
  EXPECT_EQ(board.conflicts.secondsToday, 60 + 45);
}

TEST(BoardFiguresTest, TrafficAndReadErrorsOverTheLastMinute) {
  const std::vector<std::string> lines{
      "09:58:00 Rf:W:4<01400000",  // before the last minute
      "09:59:30 Rf:W:4<01400000",  // another master's command
      "10:00:05 Rf:W:2<0102",
      "10:00:06 Rf:E: read COM3: gone",
  };
  BoardModel board = Board(Summarize(lines), At("10:00:10"));
  ASSERT_TRUE(board.traffic.bytesPerSecond.has_value());
  EXPECT_DOUBLE_EQ(*board.traffic.bytesPerSecond, 6.0 / 60);
  EXPECT_EQ(board.traffic.foreignCommands, 1);
  EXPECT_EQ(board.traffic.readErrors, 1);
  EXPECT_EQ(board.traffic.foreignCommandsInAll, 2);
  EXPECT_EQ(board.traffic.readErrorsInAll, 1);
  // A log ten seconds old is divided by ten seconds.
  board = Board(Summarize({lines[2], lines[3]}), At("10:00:14"));
  EXPECT_DOUBLE_EQ(*board.traffic.bytesPerSecond, 2.0 / 10);
}

// The windows come from the summary's recent counts, not from its timeline:
// they stay exact when a long log's timeline counts by the minute and by the
// hour, and when the clock is set back an hour.
TEST(BoardFiguresTest, WindowsStayExactHoweverLongTheLog) {
  SummaryBuilder builder;
  const LogTime start = At("00:00:00");
  LogTime t = start;
  const auto readsFor = [&](std::int64_t seconds, std::int64_t step) {
    for (const LogTime end = t + seconds; t < end; t += step)
      builder.OnLine(Stamp(t) + " Rf:W:2<0102");
  };
  const auto pollAnswered = [&] {
    for (const std::string& line : Poll("00:00:00", 1, kFull1))
      builder.OnLine(Stamp(t) + line.substr(8));
  };
  readsFor(Timeline::kMaxBuckets + 1, 1);
  ASSERT_GE(builder.SoFar().timeline.Resolution(), 60);
  BoardModel board = Board(builder.SoFar(), t - 1);
  ASSERT_TRUE(board.traffic.bytesPerSecond.has_value());
  EXPECT_DOUBLE_EQ(*board.traffic.bytesPerSecond, 2.0);
  EXPECT_EQ(board.traffic.readErrors, 0);

  pollAnswered();
  readsFor(3, 1);  // the poll's window passes
  board = Board(builder.SoFar(), t - 1);
  ASSERT_EQ(board.devices.size(), 1U);
  ASSERT_TRUE(board.devices[0].answeredRecent.has_value());
  EXPECT_EQ(board.devices[0].answeredRecent->part, 1);

  readsFor(60 * (Timeline::kMaxBuckets + 1), 60);  // by the hour
  ASSERT_GE(builder.SoFar().timeline.Resolution(), 3600);
  pollAnswered();
  readsFor(3, 1);
  board = Board(builder.SoFar(), t - 1);
  EXPECT_EQ(board.devices[0].answeredRecent->part, 1);
  EXPECT_EQ(board.devices[0].answeredRecent->whole, 1);
  // A read a minute: the last minute holds one or two of them, plus the two
  // reads after the poll.
  EXPECT_GT(*board.traffic.bytesPerSecond, 0.0);

  // The clocks go back an hour: the windows go on counting what comes.
  t -= 3600;
  pollAnswered();
  readsFor(3, 1);
  board = Board(builder.SoFar(), t - 1);
  EXPECT_EQ(board.devices[0].answeredRecent->part, 2);
  EXPECT_EQ(board.devices[0].answeredRecent->whole, 2);
}

}  // namespace
}  // namespace report
