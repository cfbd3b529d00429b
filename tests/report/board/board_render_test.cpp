// The board's layout: a demo's conflict on an 80 by 24 console as a whole,
// then what changes with the size of the screen, the state of quorl and the
// texts' widths; on every screen no line is wider than it and no more lines
// than its rows are drawn.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "report/board/board_render.h"
#include "report/terminal/screen_text.h"
#include "tests/report/poll_lines.h"

namespace report {
namespace {

using test::At;

// What the board holds some seconds into a conflict of a demo run.
BoardModel DemoBoard() {
  BoardModel b;
  b.logName = "/var/log/quorl/ttyUSB0.log";
  b.lastLine = At("07:26:42");
  // One second past the last line, in step with quietSeconds below. The ages in the frame are
  // taken from this time: a last answer at 07:26:18 is 25s old and a pause since 07:26:20 has
  // lasted 23s.
  b.now = At("07:26:43");
  b.quietSeconds = 1;
  b.activity = QuorlActivity::kPausedByConflict;
  b.activitySince = At("07:26:20");
  // In each device the first share is the last ten minutes and the second the whole log: 150 of
  // 152 is drawn as 98.7%, 1203 of 1210 as 99.4%. Device 2 has two bad replies whose causes are
  // not known, which is not the same as causes counted as zero.
  b.devices = {
      {1, At("07:26:18"), Share{150, 152}, Share{1203, 1210}, {}, std::nullopt},
      {2, At("07:26:18"), Share{148, 152}, Share{1190, 1210}, {2, std::nullopt}, std::nullopt},
  };
  // Start of the conflict under way, conflicts in all, and seconds in conflict today: 95 is drawn
  // as 1m 35s.
  b.conflicts = {At("07:26:20"), 3, 95};
  b.traffic = {42.5, 23, 0, 311, 15};
  // Ready-made sentences that the layout only has to wrap. At 80 columns the first two take two
  // lines each and the third takes one.
  b.findings = {
      "Another master was on the bus 3 times, 1m 12s in all (1 with no end in the log).",
      "2 of 2,393 full replies fail their checksum (CRC): noise on the line or a device that "
      "answers wrongly.",
      "15 listening reads failed, in 1 burst.",
  };
  return b;
}

std::string Text(const std::vector<ScreenLine>& lines) {
  std::string text;
  // Two characters go before each line, so that one string comparison covers both the text and the
  // alarm flag.
  for (const ScreenLine& line : lines)
    text += (line.alarm ? "!|" : " |") + line.text + "\n";
  return text;
}

// The drawn lines fit the screen whatever the board holds.
void ExpectFits(const std::vector<ScreenLine>& lines, ScreenSize size, const std::string& name) {
  // Fewer lines than rows is allowed; the demo draws 17 on a screen of 24.
  EXPECT_LE(lines.size(), size.rows) << name;
  for (const ScreenLine& line : lines) {
    // Width is counted in screen columns, not bytes, since a Chinese character takes three bytes
    // in UTF-8 but two columns.
    EXPECT_LE(TextColumns(line.text), size.columns) << name << ": " << line.text;
    // Fitting a line to the screen's width once more must change nothing, so a line that
    // FitColumns would still cut or alter fails even if its width is right.
    EXPECT_EQ(FitColumns(line.text, size.columns), line.text) << name << ": not safe as it is";
  }
}

TEST(BoardRenderTest, ADemoConflictOnAnEightyByTwentyFourConsole) {
  const std::vector<ScreenLine> lines = RenderBoard(DemoBoard(), {80, 24});
  ExpectFits(lines, {80, 24}, "demo");
  // Alarms are marked "!" here.
  EXPECT_EQ(Text(lines),
            " |log          /var/log/quorl/ttyUSB0.log            last line 2026-12-15T07:26:42\n"
            "!|quorl        PAUSED: another master is on the bus, since 07:26:20 (23s)\n"
            " |\n"
            " |device  last answer      age  answered 10m  overall   bad  silent since\n"
            " |     1  07:26:18         25s         98.7%    99.4%     0\n"
            " |     2  07:26:18         25s         97.4%    98.3%     2\n"
            " |\n"
            "!|conflicts    UNDER WAY since 07:26:20 (23s); 3 in all, 1m 35s today\n"
            " |listening    last minute: 42 B/s, 23 foreign commands; 311 in all\n"
            " |read errors  last minute: 0; 15 in all\n"
            " |\n"
            " |findings\n"
            " |* Another master was on the bus 3 times, 1m 12s in all (1 with no end in the\n"
            " |  log).\n"
            " |* 2 of 2,393 full replies fail their checksum (CRC): noise on the line or a\n"
            " |  device that answers wrongly.\n"
            " |* 15 listening reads failed, in 1 burst.\n");
}

// The index of the first line that holds `text`, or -1.
int LineWith(const std::vector<ScreenLine>& lines, const std::string& text) {
  // The first match wins, so a search text must not also occur on an earlier line. An empty text
  // is found on the first line there is, so callers must leave empty texts out.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].text.find(text) != std::string::npos)
      return static_cast<int>(i);
  return -1;
}

TEST(BoardRenderTest, EachStateOfQuorlAndOfItsDevices) {
  struct Case {
    const char* name;
    // Applied to a fresh demo board, so a case states only how it differs from a conflict under
    // way with both devices answering.
    std::function<void(BoardModel&)> change;
    std::vector<std::string> shown;  // each on some line
    std::string alarm;               // a line that holds this is an alarm ("" for none)
    std::string calm;                // a line that holds this is no alarm
  };
  const std::vector<Case> cases{
      {"no line yet",
       [](BoardModel& b) {
         // Starts from an empty model rather than the demo, so that no time, device or finding is
         // left over; only the log's name is known before the first line.
         b = BoardModel{};
         b.logName = "quorl.log";
       },
       {"no line yet", "waiting for quorl's first line", "none under way; 0 in all",
        "* nothing stands out"},
       "",
       "waiting"},
      {"polling",
       [](BoardModel& b) {
         // Both start times go: activitySince belongs to the quorl row and conflicts.since to the
         // conflicts row, which would otherwise still have a conflict under way.
         b.activity = QuorlActivity::kPolling;
         b.activitySince.reset();
         b.conflicts.since.reset();
       },
       {"quorl        polling", "conflicts    none under way; 3 in all, 1m 35s today"},
       "",
       "polling"},
      {"paused",
       [](BoardModel&) {},
       {"PAUSED: another master is on the bus, since 07:26:20 (23s)"},
       "PAUSED",
       "listening"},
      {"port away",
       [](BoardModel& b) {
         // A minute to the second before now, which pins how a whole minute is written: "1m 0s",
         // not "60s".
         b.activity = QuorlActivity::kPortAway;
         b.activitySince = At("07:25:43");
       },
       {"PORT AWAY: the adapter is gone, since 07:25:43 (1m 0s)"},
       "PORT AWAY",
       ""},
      {"not logging while paused",
       [](BoardModel& b) {
         // Two durations with different starts: the quiet is 80 seconds from the last line at
         // 07:26:42, drawn as 1m 20s, while the conflict is 102 seconds from 07:26:20, drawn as 1m
         // 42s.
         b.now = At("07:28:02");
         b.quietSeconds = 80;
       },
       {"NOT LOGGING for 1m 20s (paused by another master since 07:26:20)",
        "UNDER WAY since 07:26:20 (1m 42s)"},
       "NOT LOGGING",
       ""},
      {"paused with no known start",
       [](BoardModel& b) { b.activitySince.reset(); },
       {"PAUSED: another master is on the bus, since -"},
       "PAUSED",
       ""},
      {"not logging at once", [](BoardModel& b) { b.quietSeconds = 9; }, {"PAUSED"}, "PAUSED", ""},
      {"not logging while polling",
       [](BoardModel& b) {
         // The last line and now stay one second apart here, so the expected 3h 2m can only come
         // from quietSeconds (10,920 seconds), not from subtracting the two times.
         b.activity = QuorlActivity::kPolling;
         b.quietSeconds = 3 * 3600 + 120;
       },
       {"NOT LOGGING for 3h 2m (it was polling)"},
       "NOT LOGGING",
       ""},
      {"a device silent",
       [](BoardModel& b) {
         // Polls two seconds apart from 07:25:13 to 07:26:41 make 45. The age counts from the last
         // answer, 92 seconds before now, and not from the start of the silence. Only the silent
         // device's row is an alarm; device 1's stays calm.
         b.devices[1].silence = EventRun{At("07:25:13"), At("07:26:41"), 45};
         b.devices[1].lastAnswer = At("07:25:11");
       },
       {"     2  07:25:11      1m 32s", "07:25:13, 45 polls"},
       "45 polls",
       "     1  07:26:18"},
      {"a device that never answered",
       [](BoardModel& b) {
         // No silence is set, so the row is calm even with no answer at all: the alarm follows the
         // silence, not the share. The age is left blank, as there is no answer to count from.
         b.devices[1].lastAnswer.reset();
         b.devices[1].answered = Share{0, 9};
         b.devices[1].answeredRecent = Share{0, 9};
       },
       {"     2  never                         0.0%     0.0%"},
       "",
       "never"},
      {"times of another day",
       [](BoardModel& b) {
         // A time from another day gives up its seconds for the month and day. The age is 86,400 +
         // 25 seconds, drawn as 1d 0h.
         b.devices[0].lastAnswer = At("07:26:18") - 86400;
         b.devices[0].silence = EventRun{At("07:26:20") - 86400, At("07:26:41"), 45};
       },
       {"12-14 07:26", "1d 0h", "12-14 07:26, 45 polls"},
       "45 polls",
       ""},
      {"figures not known",
       [](BoardModel& b) {
         // A figure that is not known is drawn as "-", never as 0, which would say that it had
         // been counted. The totals since the start are still shown beside it.
         b.devices[0].answeredRecent.reset();
         b.conflicts.secondsToday.reset();
         b.traffic.bytesPerSecond.reset();
         b.traffic.foreignCommands.reset();
         b.traffic.readErrors.reset();
       },
       {"     1  07:26:18         25s             -", "3 in all, - today",
        "listening    last minute: -; 311 foreign commands in all",
        "read errors  last minute: -; 15 in all"},
       "",
       ""},
      {"read errors now",
       [](BoardModel& b) { b.traffic.readErrors = 4; },
       {"read errors  last minute: 4; 15 in all"},
       "read errors",
       ""},
      {"a slow line", [](BoardModel& b) { b.traffic.bytesPerSecond = 0.25; }, {"0.2 B/s"}, "", ""},
  };
  for (const Case& c : cases) {
    // A new board for each case, so that no change carries over into the next.
    BoardModel board = DemoBoard();
    c.change(board);
    const std::vector<ScreenLine> lines = RenderBoard(board, {80, 24});
    ExpectFits(lines, {80, 24}, c.name);
    for (const std::string& text : c.shown)
      EXPECT_GE(LineWith(lines, text), 0) << c.name << ": no line with " << text << "\n"
                                          << Text(lines);
    // Skipped when empty, as LineWith would find "" on the title line and the check would say
    // nothing about the case.
    if (!c.alarm.empty()) {
      const int at = LineWith(lines, c.alarm);
      // Must stop the test here: -1 used as an index below would read outside the vector.
      ASSERT_GE(at, 0) << c.name;
      EXPECT_TRUE(lines[at].alarm) << c.name;
    }
    if (!c.calm.empty()) {
      const int at = LineWith(lines, c.calm);
      ASSERT_GE(at, 0) << c.name;
      EXPECT_FALSE(lines[at].alarm) << c.name;
    }
  }
}

TEST(BoardRenderTest, AWiderScreenShowsMoreColumnsAndATallerOneMoreLines) {
  BoardModel board = DemoBoard();
  // The causes are in the header's order, shifted, collision, noise, so these counts are drawn as
  // "2 (0/2/0)".
  board.devices[1].bad = {2, BadCrcCauseCounts{0, 2, 0}};
  std::vector<ScreenLine> lines = RenderBoard(board, {120, 30});
  ExpectFits(lines, {120, 30}, "wide");
  // The right end of the title is the right end of the screen.
  EXPECT_EQ(TextColumns(lines[0].text), 120U);
  EXPECT_TRUE(lines[0].text.ends_with("last line 2026-12-15T07:26:42"));
  EXPECT_GE(LineWith(lines, "polls sent"), 0);
  EXPECT_EQ(LineWith(lines, "bad (shift/coll/noise)"), -1) << "device 1's kinds are not known";
  // Counts that are known and all zero. Now that both devices have their causes, the wider column
  // replaces the plain "bad".
  board.devices[0].bad = {0, BadCrcCauseCounts{}};
  lines = RenderBoard(board, {120, 30});
  EXPECT_GE(LineWith(lines, "bad (shift/coll/noise)"), 0);
  EXPECT_GE(LineWith(lines, "2 (0/2/0)"), 0);
  // No wider than the findings need: each on one line.
  EXPECT_GE(LineWith(lines, "(1 with no end in the log)."), 0);
  // At 80 columns, the kinds are left to the findings.
  lines = RenderBoard(board, {80, 24});
  // Both devices' causes are still known here, so it is the width alone that drops the column.
  EXPECT_EQ(LineWith(lines, "shift"), -1);
  EXPECT_EQ(LineWith(lines, "polls sent"), -1);
}

// The table's headers, each as the line shows it, told apart by the two
// spaces or more between them.
std::vector<std::string> Headers(const std::string& line) {
  // A single space belongs to a header, as in "last answer", so only a gap of two or more ends
  // one. With no further gap the rest of the line is the last header, and the npos carried into
  // `at` ends the loop.
  std::vector<std::string> headers;
  std::size_t at = line.find_first_not_of(' ');
  while (at != std::string::npos) {
    const std::size_t gap = line.find("  ", at);
    headers.push_back(line.substr(at, gap == std::string::npos ? gap : gap - at));
    at = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
  }
  return headers;
}

// At every width the table's headers are whole: where they do not all fit, a
// column is left out, and the rows leave out the same one.
TEST(BoardRenderTest, AtEveryWidthAColumnIsLeftOutRatherThanAHeaderCut) {
  BoardModel board = DemoBoard();
  // Causes for both devices and a silence for device 2 make every optional column a candidate, so
  // only the width decides which are drawn.
  board.devices[0].bad = {0, BadCrcCauseCounts{}};
  board.devices[1].bad = {2, BadCrcCauseCounts{0, 2, 0}};
  board.devices[1].silence = EventRun{At("07:20:00"), At("07:26:18"), 190};
  const std::set<std::string> known{"device",      "last answer", "age", "answered 10m",
                                    "overall",     "polls sent",  "bad", "bad (shift/coll/noise)",
                                    "silent since"};
  for (std::size_t width = 0; width <= 140; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    const std::vector<ScreenLine> lines = RenderBoard(board, {width, 30});
    const int header = LineWith(lines, "device");
    // The table may be missing only where "device", six columns wide, cannot be written whole.
    if (header < 0) {
      EXPECT_LT(width, 6U) << Text(lines);
      continue;
    }
    const std::string& text = lines[header].text;
    for (const std::string& h : Headers(text))
      EXPECT_TRUE(known.contains(h)) << "cut: \"" << h << "\" in " << text;
    // Device 2's silence (from 07:20:00; a cell may be cut, a header never) is
    // under its header, or left out with it.
    const std::size_t silentAt = text.find("silent since");
    // Device 1's row comes right after the header, so device 2's is two below it. Nothing else in
    // that row holds "07:20", as its last answer is at 07:26:18.
    const std::size_t cellAt = lines[header + 2].text.find("07:20");
    EXPECT_EQ(silentAt == std::string::npos, cellAt == std::string::npos) << Text(lines);
    if (silentAt != std::string::npos) {
      // The offsets found are in bytes, so the text before each is measured in columns to compare
      // where the two stand on the screen.
      EXPECT_EQ(TextColumns(text.substr(0, silentAt)),
                TextColumns(lines[header + 2].text.substr(0, cellAt)));
    }
  }
  // The widths the README names: 80 columns hold every narrow column, 100 the
  // polls sent too, and the kinds of bad replies come one column later.
  const auto headersAt = [&](std::size_t width) {
    const std::vector<ScreenLine> lines = RenderBoard(board, {width, 30});
    // Only for widths at which the header is drawn: LineWith's -1 is not checked before it is used
    // as an index.
    return Headers(lines[LineWith(lines, "device")].text);
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(headersAt(80), (Names{"device", "last answer", "age", "answered 10m", "overall", "bad",
                                  "silent since"}));
  EXPECT_EQ(headersAt(100), (Names{"device", "last answer", "age", "answered 10m", "overall",
                                   "polls sent", "bad", "silent since"}));
  EXPECT_EQ(headersAt(101), (Names{"device", "last answer", "age", "answered 10m", "overall",
                                   "polls sent", "bad (shift/coll/noise)", "silent since"}));
}

TEST(BoardRenderTest, ManyDevicesAndFindingsShareTheRowsAndSayWhatIsLeftOut) {
  BoardModel board = DemoBoard();
  board.devices.clear();
  for (std::uint8_t address = 1; address <= 20; ++address)
    board.devices.push_back({address, At("07:26:18"), Share{1, 1}, Share{1, 1}, {}, std::nullopt});
  // Indexes 15 and 18 are addresses 16 and 19, far enough down the table to be left out at 24
  // rows, so their silence can only be seen in the line that stands for the devices not shown.
  board.devices[15].silence = EventRun{At("07:20:00"), At("07:26:40"), 200};
  board.devices[18].silence = EventRun{At("07:20:00"), At("07:26:40"), 200};
  // With the demo's three this makes 11 findings on 13 lines at 80 columns. Together with 20
  // devices the whole board needs 43 lines: too many for 24 rows, and well within 60.
  for (int i = 0; i < 8; ++i)
    board.findings.push_back("Device " + std::to_string(i) + " answers command 0140 short.");

  std::vector<ScreenLine> lines = RenderBoard(board, {80, 24});
  ExpectFits(lines, {80, 24}, "80x24");
  EXPECT_EQ(lines.size(), 24U);
  const int more = LineWith(lines, "more devices; silent: 16, 19");
  ASSERT_GE(more, 0) << Text(lines);
  // Leaving silent devices out of the table must not hide the alarm, so the line that names them
  // carries it.
  EXPECT_TRUE(lines[more].alarm);
  EXPECT_GE(LineWith(lines, "* Another master"), 0) << "the findings keep their first lines";
  EXPECT_TRUE(lines.back().text.find("more lines") != std::string::npos) << Text(lines);
  EXPECT_GE(LineWith(lines, "read errors"), 0);

  // A tall screen has room for them all.
  lines = RenderBoard(board, {80, 60});
  ExpectFits(lines, {80, 60}, "80x60");
  // Neither the devices nor the findings may claim something left out; the last of each is looked
  // for below.
  EXPECT_EQ(LineWith(lines, "more"), -1) << Text(lines);
  EXPECT_GE(LineWith(lines, "    20  07:26:18"), 0);
  EXPECT_GE(LineWith(lines, "Device 7 answers command 0140 short."), 0);
}

TEST(BoardRenderTest, SmallScreensAndWideCharactersNeverOverflow) {
  BoardModel board = DemoBoard();
  // Characters two columns wide, so that bytes, characters and columns all differ. The odd widths
  // below also put the screen's edge where half of such a character could fall.
  board.logName = "C:\\日志\\第二车间\\总线接口\\quorl-COM3-2026-12-16-很长的名字.log";
  for (const ScreenSize size : {ScreenSize{80, 24}, ScreenSize{79, 24}, ScreenSize{41, 12},
                                ScreenSize{20, 5}, ScreenSize{1, 1}, ScreenSize{0, 0}}) {
    const std::string name = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    const std::vector<ScreenLine> lines = RenderBoard(board, size);
    ExpectFits(lines, size, name);
    // Smaller screens need only fit, and at 0x0 that means no lines at all. With its label,
    // "PAUSED" ends at column 19, so 20 columns are enough to show it.
    if (size.rows >= 2 && size.columns >= 20) {
      EXPECT_GE(LineWith(lines, "PAUSED"), 0) << name << ": the state is always shown";
    }
  }
  const std::vector<ScreenLine> lines = RenderBoard(board, {80, 24});
  // The name keeps its end, cut between characters, and the title its full width.
  EXPECT_EQ(TextColumns(lines[0].text), 80U);
  // The name takes 62 columns, but the label, the last line's time and the gap leave it 36, so its
  // start is dropped and "~" marks the cut.
  EXPECT_GE(LineWith(lines, "~"), 0);
  EXPECT_GE(LineWith(lines, "很长的名字.log  last line"), 0) << Text(lines);
}

}  // namespace
}  // namespace report
