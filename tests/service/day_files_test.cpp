/*
 * Checks the date rules behind the daily log files: which day a line's stamp names, how a port and
 * a day make a file name and are read back from it, and which files are too old to keep. The
 * folder's names and today's date are passed in as plain values, so the results depend on neither
 * the clock nor the disk.
 */
#include "service/day_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using service::Day;

struct StampCase {
  const char* line;
  std::optional<Day> day;
};

class StampDayTest : public testing::TestWithParam<StampCase> {};

TEST_P(StampDayTest, ReadsTheDayOfALinesOwnStamp) {
  EXPECT_EQ(service::StampDay(GetParam().line), GetParam().day) << GetParam().line;
}

// The stamp has to match in full, up to the space after the seconds; the text behind that space
// may be empty. The date must also exist: 29 February is read in 2024, a leap year, and gives
// nullopt in 2026.
INSTANTIATE_TEST_SUITE_P(
    Lines, StampDayTest,
    testing::Values(StampCase{"2026/12/16 23:59:59 Rc:Cmd: 170140\n", 2026y / 12 / 16},
                    StampCase{"2024/02/29 00:00:00 x\n", 2024y / 2 / 29},
                    StampCase{"2026/12/16 10:00:00 \n", 2026y / 12 / 16},
                    StampCase{"2026/02/29 10:00:00 not a day\n", std::nullopt},
                    StampCase{"2026/13/01 10:00:00 x\n", std::nullopt},
                    StampCase{"2026-12-16 10:00:00 x\n", std::nullopt},
                    StampCase{"2026/12/16 1:00:00 x\n", std::nullopt},
                    StampCase{"2026/12/16 10:00:00x\n", std::nullopt},
                    StampCase{"2026/12/16\n", std::nullopt},
                    StampCase{"panic: 命令表错误\n", std::nullopt}, StampCase{"\n", std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(DayFiles, NameAndDayOfAFileGoBothWays) {
  EXPECT_EQ(service::DayFileName("COM3", 2026y / 12 / 6), "quorl-COM3-2026-12-06.log");
  EXPECT_EQ(service::DayOfFileName("COM3", "quorl-COM3-2026-12-06.log"), Day(2026y / 12 / 6));
  // Near misses that must not count as this port's files, since clean-up deletes by name. COM30
  // begins with COM3, and +026 is something a lenient number parser would accept as a year.
  for (const char* other :
       {"quorl-COM3-2026-12-06.log.bak", "quorl-COM30-2026-12-06.log", "quorl-COM-2026-12-06.log",
        "Quorl-COM3-2026-12-06.log", "quorl-COM3-2026-12-6.log", "quorl-COM3-2026-02-30.log",
        "quorl-COM3-2026_12_06.log", "quorl-COM3-2026-12-06.txt", "quorl-COM3-+026-12-06.log"})
    EXPECT_EQ(service::DayOfFileName("COM3", other), std::nullopt) << other;
}

// Applied to both sides of a comparison, so the tests do not depend on the order in which
// FilesToRemove lists its names.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DayFiles, CleanUpRemovesOnlyThisPortsFilesOlderThanTheKeptDays) {
  const std::vector<std::string> folder = {
      "quorl-COM3-2026-03-01.log",  // today
      "quorl-COM3-2026-01-31.log",  // the 30th day, today's counted
      "quorl-COM3-2026-01-30.log",  // one day more
      "quorl-COM3-2025-03-01.log",
      "quorl-COM3-2026-03-02.log",  // tomorrow: a clock set back
      "quorl-COM4-2025-01-01.log",  // another port's
      "quorl-COM3-2025-01-01.log.bak",
      "quorl-COM3-2025-02-30.log",  // no such day
      "notes.txt",
  };
  // Today is the first of the 30 days, so the oldest kept day is 29 days back: 1 March less 29 is
  // 31 January in 2026, and 30 January goes. Files dated after today stay.
  EXPECT_EQ(Sorted(service::FilesToRemove("COM3", folder, 2026y / 3 / 1, 30)),
            Sorted({"quorl-COM3-2026-01-30.log", "quorl-COM3-2025-03-01.log"}));
  // One day kept: today's file alone.
  EXPECT_EQ(Sorted(service::FilesToRemove("COM3", folder, 2026y / 3 / 1, 1)),
            Sorted({"quorl-COM3-2026-01-31.log", "quorl-COM3-2026-01-30.log",
                    "quorl-COM3-2025-03-01.log"}));
  // Across a leap day: 2024-02-29 counts.
  EXPECT_EQ(
      service::FilesToRemove("COM3", {"quorl-COM3-2024-02-29.log", "quorl-COM3-2024-02-28.log"},
                             2024y / 3 / 1, 2),
      std::vector<std::string>{"quorl-COM3-2024-02-28.log"});
}

}  // namespace
