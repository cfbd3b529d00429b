// The follow source on its own, with short waits: what a rename leaves when
// no new file comes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "report/follow_source.h"
#include "report_run.h"

namespace report {
namespace {

using namespace std::chrono_literals;
using Kind = FollowRead::Kind;

// Reads until the source has nothing new: the bytes, and how it stopped.
struct Taken {
  std::string bytes;
  Kind last = Kind::kNothingNew;
};

// Any kind but kBytes ends the loop, so a switch of file (kNewText) also ends one call, and what
// the next file holds takes another.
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

void AppendTo(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next Read. Append mode creates a missing file.
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

TEST(FollowSourceTest, ARenamedFileIsReadUntilQuietThenTheNameWaitedFor) {
  test::ScratchFolder folder;
  const std::string log = folder.Write("quorl.log", "one\n");
  support::Error error;
  const std::unique_ptr<StopRequest> stop = StopRequest::Take(&error);
  ASSERT_TRUE(stop) << error.Message();
  // The 1s of quiet must outlast the rename, append and read below, or the old file could be let
  // go too early.
  const auto source = FollowFile(log, *stop, {.look = 10ms, .oldFileQuiet = 1s});
  EXPECT_EQ(TakeAll(*source).bytes, "one\n");

  std::filesystem::rename(log, folder.Path("quorl.log.1"));
  AppendTo(folder.Path("quorl.log.1"), "two\n");
  Taken taken = TakeAll(*source);
  EXPECT_EQ(taken.bytes, "two\n") << "the renamed file is still written";
  EXPECT_EQ(taken.last, Kind::kNothingNew) << "and not let go while it has just grown";

  // 100ms beyond oldFileQuiet; raise both together.
  std::this_thread::sleep_for(1100ms);
  taken = TakeAll(*source);
  EXPECT_EQ(taken.bytes, "");
  EXPECT_EQ(taken.last, Kind::kNewText) << "quiet long enough: let go";
  // The kNewText above was given once; with the name still missing, the next read finds nothing.
  EXPECT_EQ(TakeAll(*source).last, Kind::kNothingNew) << "no file under the name yet";

  AppendTo(log, "three\n");
  EXPECT_EQ(TakeAll(*source).bytes, "three\n");
}

}  // namespace
}  // namespace report
