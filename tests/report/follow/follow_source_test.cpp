// The follow source on its own, with short waits: what a rename leaves when
// no new file comes; and how it tells the file under its position from
// another by what the file holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "report/follow/file_fingerprint.h"
#include "report/follow/follow_source.h"
#include "tests/common/file_text.h"
#include "tests/report/poll_lines.h"
#include "tests/report/report_run.h"

namespace report {
namespace {

using namespace std::chrono_literals;
using Kind = FollowRead::Kind;
using test::StampedLines;

// Reads until the source has nothing new: the bytes, and how it stopped.
struct Taken {
  std::string bytes;
  Kind last = Kind::kNothingNew;
};

Taken TakeAll(FollowSource& source) {
  Taken taken;
  char buffer[64];
  for (;;) {
    const FollowRead read = source.Read(buffer);
    if (read.kind != Kind::kBytes) {
      taken.last = read.kind;
      return taken;
    }
    taken.bytes.append(buffer, read.size);
  }
}

// A log holding "one\n", followed with short looks.
class FollowSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::Error error;
    stop_ = StopRequest::Take(&error);
    ASSERT_TRUE(stop_) << error.Message();
    source_ = FollowFile(log_, *stop_, {.look = 10ms, .oldFileQuiet = 1s});
  }

  test::ScratchFolder folder_;
  const std::string log_ = folder_.Write("quorl.log", "one\n");
  std::unique_ptr<StopRequest> stop_;
  std::unique_ptr<FollowSource> source_;
};

TEST_F(FollowSourceTest, ARenamedFileIsReadUntilQuietThenTheNameWaitedFor) {
  EXPECT_EQ(TakeAll(*source_).bytes, "one\n");

  std::filesystem::rename(log_, folder_.Path("quorl.log.1"));
  fixtures::AppendFile(folder_.Path("quorl.log.1"), "two\n");
  Taken taken = TakeAll(*source_);
  EXPECT_EQ(taken.bytes, "two\n") << "the renamed file is still written";
  EXPECT_EQ(taken.last, Kind::kNothingNew) << "and not let go while it has just grown";

  std::this_thread::sleep_for(1100ms);
  taken = TakeAll(*source_);
  EXPECT_EQ(taken.bytes, "");
  EXPECT_EQ(taken.last, Kind::kNewText) << "quiet long enough: let go";
  EXPECT_EQ(TakeAll(*source_).last, Kind::kNothingNew) << "no file under the name yet";

  fixtures::AppendFile(log_, "three\n");
  EXPECT_EQ(TakeAll(*source_).bytes, "three\n");
}

// The read that reached the end and the next one may lie far apart (the
// caller at work on what it got, the follower held up): a copytruncate and
// regrowth past the position in between is seen by the next read, not taken
// for growth.
TEST_F(FollowSourceTest, AFileReplacedRightAfterARead) {
  char buffer[64];
  const FollowRead first = source_->Read(buffer);
  ASSERT_EQ(first.kind, Kind::kBytes);
  ASSERT_EQ(std::string(buffer, first.size), "one\n");

  std::filesystem::resize_file(log_, 0);
  fixtures::AppendFile(log_, "2026/12/16 10:00:00 a new file\n");
  EXPECT_EQ(source_->Read(buffer).kind, Kind::kNewText);
  EXPECT_EQ(TakeAll(*source_).bytes, "2026/12/16 10:00:00 a new file\n");
}

// A follower has read all of `before`; the file is now `now`.
TEST(FileFingerprintTest, TheFileUnderThePositionIsJudgedByWhatItHolds) {
  const std::string log = StampedLines(7 * 3600, 20);  // 20 lines, well past the head
  const std::string later = StampedLines(9 * 3600, 30);
  const std::string firstLine = log.substr(0, log.find('\n') + 1);
  struct Case {
    const char* name;
    std::string before;
    std::string now;
    FileChange expected;
  } cases[] = {
      {"grown", log, log + later, FileChange::kSame},
      {"as it was", log, log, FileChange::kSame},
      {"a line still being written", log + "2026/12/16 08:00", log + "2026/12/16 08:00:00 try",
       FileChange::kSame},
      {"emptied", log, "", FileChange::kNew},
      {"emptied and regrown, short of the position", log, later.substr(0, 100), FileChange::kNew},
      {"emptied and regrown past the position", log, later, FileChange::kNew},
      {"rewritten in place at the same size", log, StampedLines(8 * 3600, 20), FileChange::kNew},
      {"cut to half", log, log.substr(0, log.size() / 2), FileChange::kCut},
      {"cut to half and regrown past the position", log, log.substr(0, log.size() / 2) + later,
       FileChange::kCut},
      {"cut inside its first line", log, log.substr(0, 12), FileChange::kNew},
      {"cut just after its first line", log, firstLine + "2", FileChange::kCut},
      {"a one-line file grown", firstLine, firstLine + later, FileChange::kSame},
      {"a one-line file emptied and regrown", firstLine, later, FileChange::kNew},
      {"nothing read yet", "", later, FileChange::kSame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileFingerprint read;
    // As a follower reads: in pieces of any size.
    for (std::size_t at = 0; at < c.before.size(); at += 37)
      read.Add(std::string_view(c.before).substr(at, 37));
    const std::uint64_t position = c.before.size();
    const std::string_view now = c.now;
    const std::string_view head = now.substr(0, read.Head().size());
    const std::string_view tail =
        now.size() >= position ? now.substr(position - read.Tail().size(), read.Tail().size()) : "";
    EXPECT_EQ(JudgeFile(read, position, now.size(), head, tail), c.expected);
  }
}

}  // namespace
}  // namespace report
