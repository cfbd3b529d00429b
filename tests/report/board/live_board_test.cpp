// When the board is drawn: at once after catching up, then once a second, at
// once on a change of quorl's state or of the screen's size, and never the
// same frame twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/board/live_board.h"
#include "tests/report/poll_lines.h"

namespace report {
namespace {

using namespace test;  // the small logs of poll_lines.h
using namespace std::chrono_literals;

// A screen that keeps what it was given.
struct ScreenRecord {
  ScreenSize size{80, 24};
  bool resized = false;
  bool suspendAsked = false;
  int suspended = 0;
  std::vector<std::vector<ScreenLine>> shown;

  std::string Last() const {
    std::string text;
    for (const ScreenLine& line : shown.back())
      text += line.text + "\n";
    return text;
  }
};

class RecordingScreen : public Screen {
 public:
  explicit RecordingScreen(ScreenRecord& record) : record_(record) {}
  ScreenSize Size() override { return record_.size; }
  bool Resized() override { return std::exchange(record_.resized, false); }
  void Show(const std::vector<ScreenLine>& lines) override { record_.shown.push_back(lines); }
  bool SuspendAsked() override { return std::exchange(record_.suspendAsked, false); }
  void Suspend() override { ++record_.suspended; }

 private:
  ScreenRecord& record_;
};

class LiveBoardTest : public ::testing::Test {
 protected:
  LiveBoardTest()
      : board_(std::make_unique<RecordingScreen>(record_), "quorl.log",
               [] { return At("10:00:05"); }) {}

  // Updates as the follower does: when the board asks for it.
  void UpdateAt(const Summary& summary, std::chrono::milliseconds since) {
    const LiveOutput::Clock::time_point now = start_ + since;
    ASSERT_LE(board_.NextUpdate(), now) << "asked for it no later than this";
    board_.Update(summary, now);
    EXPECT_EQ(board_.NextUpdate(), now + LiveBoard::kLookPeriod);
  }

  ScreenRecord record_;
  LiveBoard board_;
  const LiveOutput::Clock::time_point start_ = LiveOutput::Clock::now();
};

TEST_F(LiveBoardTest, DrawnOnceASecondAndAtOnceWhenQuorlsStateChanges) {
  const std::vector<std::string> polls =
      Join({Poll("10:00:00", 1, kFull1), Poll("10:00:02", 2, kFull1)});
  const Summary polling = Summarize(polls);
  UpdateAt(polling, 0ms);
  ASSERT_EQ(record_.shown.size(), 1U);
  EXPECT_NE(record_.Last().find("polling"), std::string::npos) << record_.Last();
  UpdateAt(polling, 250ms);
  UpdateAt(polling, 750ms);
  EXPECT_EQ(record_.shown.size(), 1U) << "not before a second has passed";
  UpdateAt(polling, 1000ms);
  ASSERT_EQ(record_.shown.size(), 2U) << "the ages have moved on";

  // A conflict found is drawn at the next look.
  const Summary paused = Summarize(Join({polls, {"10:00:03 串口多主机并发冲突"}}));
  UpdateAt(paused, 1250ms);
  ASSERT_EQ(record_.shown.size(), 3U);
  EXPECT_NE(record_.Last().find("PAUSED"), std::string::npos) << record_.Last();
  // And so is its end, whenever it comes.
  UpdateAt(Summarize(Join({polls, {"10:00:03 串口多主机并发冲突", "10:00:04 冲突解除"}})), 1500ms);
  ASSERT_EQ(record_.shown.size(), 4U);
  EXPECT_NE(record_.Last().find("polling"), std::string::npos) << record_.Last();
}

TEST_F(LiveBoardTest, ADeviceGoingSilentAndTheLogGoingQuietAreChangesOfState) {
  std::vector<std::string> lines = Join({Poll("10:00:00", 2, kFull1)});
  UpdateAt(Summarize(lines), 0ms);
  for (const char* t : {"10:00:02", "10:00:04"})
    lines = Join({lines, Poll(t, 2)});
  UpdateAt(Summarize(lines), 250ms);
  EXPECT_EQ(record_.shown.size(), 1U) << "two polls unanswered are no outage yet";
  lines = Join({lines, Poll("10:00:06", 2)});
  UpdateAt(Summarize(lines), 500ms);
  ASSERT_EQ(record_.shown.size(), 2U);
  EXPECT_NE(record_.Last().find("10:00:02, 3 polls"), std::string::npos) << record_.Last();

  // No line for the time that says quorl is not logging: shown at that look.
  const Summary quiet = Summarize(lines);
  UpdateAt(quiet, 1500ms);
  const std::size_t before = record_.shown.size();
  UpdateAt(quiet, 500ms + kQuietAfter);
  ASSERT_EQ(record_.shown.size(), before + 1);
  EXPECT_NE(record_.Last().find("NOT LOGGING for 10s"), std::string::npos) << record_.Last();
}

// A poll closed because the log has been quiet since it (quorl paused or
// stopped) may begin a silence with no new line read: drawn at once too.
TEST_F(LiveBoardTest, APollClosedWithNoNewLineIsDrawnAtOnce) {
  SummaryBuilder builder;
  for (const std::string& line : Join({Poll("10:00:00", 2, kFull1), Poll("10:00:02", 2),
                                       Poll("10:00:04", 2), Poll("10:00:06", 2)}))
    builder.OnLine("2026/12/15 " + line);
  UpdateAt(builder.SoFar(), 0ms);
  ASSERT_EQ(record_.shown.size(), 1U);
  EXPECT_EQ(record_.Last().find("3 polls"), std::string::npos) << record_.Last();
  ASSERT_TRUE(builder.Quiet(2));
  UpdateAt(builder.SoFar(), 250ms);
  ASSERT_EQ(record_.shown.size(), 2U) << "the silence begun, though no line came";
  EXPECT_NE(record_.Last().find("10:00:02, 3 polls"), std::string::npos) << record_.Last();
}

TEST_F(LiveBoardTest, AResizeIsDrawnAtOnceAtTheNewSize) {
  const Summary polling = Summarize(Poll("10:00:00", 1, kFull1));
  UpdateAt(polling, 0ms);
  record_.size = {120, 30};
  record_.resized = true;
  UpdateAt(polling, 250ms);
  ASSERT_EQ(record_.shown.size(), 2U);
  EXPECT_NE(record_.Last().find("polls sent"), std::string::npos) << "the wide columns";
  // A resize with nothing else changed still draws, the frame being the same.
  record_.resized = true;
  UpdateAt(polling, 500ms);
  EXPECT_EQ(record_.shown.size(), 3U);
}

TEST_F(LiveBoardTest, AfterASuspensionTheBoardIsDrawnWholeAgain) {
  const Summary polling = Summarize(Poll("10:00:00", 1, kFull1));
  UpdateAt(polling, 0ms);
  UpdateAt(polling, 250ms);
  EXPECT_EQ(record_.suspended, 0);
  record_.suspendAsked = true;
  UpdateAt(polling, 500ms);
  EXPECT_EQ(record_.suspended, 1);
  ASSERT_EQ(record_.shown.size(), 2U) << "drawn again at once, though nothing changed";
  EXPECT_EQ(record_.shown[1], record_.shown[0]);
}

TEST_F(LiveBoardTest, TheSameFrameIsNotWrittenAgain) {
  // Nothing read yet: nothing on the board moves.
  const Summary nothing = Summarize({});
  for (auto at = 0ms; at <= 5000ms; at += LiveBoard::kLookPeriod)
    UpdateAt(nothing, at);
  EXPECT_EQ(record_.shown.size(), 1U);
}

}  // namespace
}  // namespace report
