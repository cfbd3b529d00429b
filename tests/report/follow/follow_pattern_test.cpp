// Following the files of a pattern as one log, as a service's day files are
// followed through midnight: the order they are read in, the move to the
// next day's file, and what is left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "report/follow/follow_pattern.h"
#include "tests/common/file_text.h"
#include "tests/report/report_run.h"

namespace report {
namespace {

using namespace std::chrono_literals;
using Kind = FollowRead::Kind;

// Reads until the source has nothing new: its bytes, with a "|" where it
// said that another text begins, and "!" and the error where it failed.
std::string ReadOut(FollowSource& source) {
  std::string out;
  char buffer[5];  // small: a file's bytes come in several reads
  for (;;) {
    const FollowRead read = source.Read(buffer);
    switch (read.kind) {
      case Kind::kBytes:
        out.append(buffer, read.size);
        break;
      case Kind::kNewText:
        out += '|';
        break;
      case Kind::kFailed:
        return out + "!" + read.error.Message();
      default:
        return out;
    }
  }
}

class FollowPatternTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::Error error;
    stop_ = StopRequest::Take(&error);
    ASSERT_TRUE(stop_) << error.Message();
  }

  std::unique_ptr<FollowSource> Follow(const std::string& pattern,
                                       FileLister list = FilesMatching) {
    return FollowPattern(folder_.Path(pattern), *stop_, {.look = 10ms, .oldFileQuiet = 1s},
                         std::move(list));
  }

  std::string Day(int day) const {
    return folder_.Path("quorl-COM3-2026-12-" + std::to_string(day) + ".log");
  }

  test::ScratchFolder folder_;
  std::unique_ptr<StopRequest> stop_;
};

TEST_F(FollowPatternTest, DayFilesInDateOrderThenEachNewDayOnceTheDayBeforeIsRead) {
  fixtures::AppendFile(Day(16), "16 first\n");
  fixtures::AppendFile(Day(15), "15 only\n");
  fixtures::AppendFile(folder_.Path("quorl-COM4-2026-12-20.log"), "another port\n");
  fixtures::AppendFile(folder_.Path("notes.txt"), "not a log\n");
  // A folder that matches sorts last: followed, it would end the follower.
  std::filesystem::create_directory(folder_.Path("quorl-COM3-archive.log"));
  // What a writer does next, between the read that finds the end of the
  // file followed and the look for the next file.
  std::function<void()> meanwhile;
  const auto source =
      Follow("quorl-COM3-*.log", [&](const std::string& pattern, support::Error* error) {
        if (meanwhile)
          std::exchange(meanwhile, nullptr)();
        return FilesMatching(pattern, error);
      });
  EXPECT_EQ(ReadOut(*source), "15 only\n|16 first\n");

  fixtures::AppendFile(Day(16), "16 second\n");
  EXPECT_EQ(ReadOut(*source), "16 second\n");

  // The day's last line is written just before the next day's file comes,
  // both after the follower found the day's end: the line is read before
  // the follower moves on.
  meanwhile = [&] {
    fixtures::AppendFile(Day(16), "16 last\n");
    fixtures::AppendFile(Day(17), "17 first\n");
  };
  EXPECT_EQ(ReadOut(*source), "16 last\n|17 first\n");
  EXPECT_FALSE(meanwhile) << "not looked for";

  // A file of an earlier day that comes now, and lines written to a day
  // left behind, are not read; the day followed is.
  fixtures::AppendFile(Day(14), "14 late\n");
  fixtures::AppendFile(Day(16), "16 after midnight\n");
  fixtures::AppendFile(Day(17), "17 second\n");
  EXPECT_EQ(ReadOut(*source), "17 second\n");

  // Two days at once (a follower held up): each in its turn.
  fixtures::AppendFile(Day(19), "19 first\n");
  fixtures::AppendFile(Day(18), "18 only\n");
  EXPECT_EQ(ReadOut(*source), "|18 only\n|19 first\n");
}

TEST_F(FollowPatternTest, AFolderWithNoFileYetIsWaitedFor) {
  const auto source = Follow("logs/quorl-COM3-*.log");
  EXPECT_EQ(ReadOut(*source), "") << "no folder yet";
  source->Wait(20ms);
  std::filesystem::create_directory(folder_.Path("logs"));
  fixtures::AppendFile(folder_.Path("logs/quorl-COM3-2026-12-16.txt"), "not matched\n");
  EXPECT_EQ(ReadOut(*source), "") << "no file yet";
  fixtures::AppendFile(folder_.Path("logs/quorl-COM3-2026-12-16.log"), "16 first\n");
  EXPECT_EQ(ReadOut(*source), "16 first\n");
}

}  // namespace
}  // namespace report
