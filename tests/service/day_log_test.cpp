#include "service/day_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

struct Recorded : service::ServiceEvents {
  void Report(service::EventKind kind, std::string_view text) override {
    events.emplace_back(kind, std::string(text));
  }
  std::vector<std::pair<service::EventKind, std::string>> events;
};

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

void Touch(const fs::path& path) {
  std::ofstream(path) << "old\n";
}

class DayLogTest : public testing::Test {
 protected:
  service::DayLog MakeLog(const fs::path& folder, int keepDays = 30) {
    return service::DayLog(
        {folder.string(), "COM3", keepDays}, [this] { return today; }, events);
  }

  fixtures::TempDir dir;
  service::Day today = 2026y / 12 / 16;
  Recorded events;
};

// A day's file holds that day's lines: the date of a line's own stamp, not
// of the moment it was written, and a line without one goes with the line
// before it.
TEST_F(DayLogTest, EachLineGoesIntoTheFileOfItsStampsDay) {
  service::DayLog log = MakeLog(dir.path());
  log.Write("panic: first, no stamp\n");  // nothing before it: today's file
  log.Write("2026/12/16 23:59:59 Rc:Cmd: 170140\n");
  log.Write("trace line\n");
  log.Write("2026/12/17 00:00:00 FixRead:\r\n");
  log.Write("2026/12/16 23:59:59 late\n");  // a clock set back
  EXPECT_EQ(FileText(dir.path() / "quorl-COM3-2026-12-16.log"),
            "panic: first, no stamp\n2026/12/16 23:59:59 Rc:Cmd: 170140\ntrace line\n"
            "2026/12/16 23:59:59 late\n");
  EXPECT_EQ(FileText(dir.path() / "quorl-COM3-2026-12-17.log"), "2026/12/17 00:00:00 FixRead:\r\n");
  EXPECT_EQ(log.LostLines(), 0u);
  EXPECT_TRUE(events.events.empty());
}

TEST_F(DayLogTest, AStartAgainAppendsToTheDaysFile) {
  MakeLog(dir.path()).Write("2026/12/16 10:00:00 one\n");
  MakeLog(dir.path()).Write("2026/12/16 10:00:05 two\n");
  EXPECT_EQ(FileText(dir.path() / "quorl-COM3-2026-12-16.log"),
            "2026/12/16 10:00:00 one\n2026/12/16 10:00:05 two\n");
}

// At the start against today's date, then at the first line of each later
// day against that day; never any other file.
TEST_F(DayLogTest, CleansUpAtTheStartAndAtEachNewDay) {
  for (const char* name : {"quorl-COM3-2026-11-16.log", "quorl-COM3-2026-11-17.log",
                           "quorl-COM3-2026-11-18.log", "quorl-COM4-2020-01-01.log", "other.log"})
    Touch(dir.path() / name);
  service::DayLog log = MakeLog(dir.path());
  log.Start();
  EXPECT_EQ(Names(dir.path()),
            (std::set<std::string>{"quorl-COM3-2026-11-17.log", "quorl-COM3-2026-11-18.log",
                                   "quorl-COM4-2020-01-01.log", "other.log"}));
  log.Write("2026/12/16 23:59:59 a\n");
  EXPECT_TRUE(fs::exists(dir.path() / "quorl-COM3-2026-11-17.log"));
  log.Write("2026/12/17 00:00:00 b\n");
  EXPECT_EQ(Names(dir.path()),
            (std::set<std::string>{"quorl-COM3-2026-11-18.log", "quorl-COM3-2026-12-16.log",
                                   "quorl-COM3-2026-12-17.log", "quorl-COM4-2020-01-01.log",
                                   "other.log"}));
  // Back to an earlier day's file and on again: no second clean-up is due.
  Touch(dir.path() / "quorl-COM3-2026-11-18.log");
  log.Write("2026/12/16 23:59:59 late\n");
  log.Write("2026/12/17 00:00:01 c\n");
  EXPECT_TRUE(fs::exists(dir.path() / "quorl-COM3-2026-11-18.log"));
}

// A folder that cannot be written costs the lines, counted, with one report
// when it begins and one when it ends.
TEST_F(DayLogTest, AFolderThatCannotBeWrittenCostsLinesReportedOnce) {
  const fs::path folder = dir.path() / "logs";
  Touch(folder);  // a file where the folder should be
  service::DayLog log = MakeLog(folder);
  for (int i = 0; i < 3; ++i)
    log.Write("2026/12/16 10:00:00 lost\n");
  EXPECT_EQ(log.LostLines(), 3u);
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].first, service::EventKind::kError);
  EXPECT_NE(events.events[0].second.find(folder.string()), std::string::npos)
      << events.events[0].second;

  fs::remove(folder);  // made at the next line
  log.Write("2026/12/16 10:00:01 kept\n");
  EXPECT_EQ(FileText(folder / "quorl-COM3-2026-12-16.log"), "2026/12/16 10:00:01 kept\n");
  ASSERT_EQ(events.events.size(), 2u);
  EXPECT_EQ(events.events[1].first, service::EventKind::kInformation);
  EXPECT_NE(events.events[1].second.find("3 lines were lost"), std::string::npos)
      << events.events[1].second;
}

}  // namespace
