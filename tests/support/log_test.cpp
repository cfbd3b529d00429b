/*
 * Tests the line logger through a sink and a clock passed in by the test, then the process-wide
 * logger through captured standard error and a capture object. Together they cover the stamp, the
 * single line break and whole lines under many threads.
 */
#include "support/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/time_text.h"
#include "tests/common/log_capture.h"
#include "tests/common/log_stamp.h"

namespace {

const std::string kStamp(fixtures::kStampPattern);
// The message is group 1 only as long as the stamp pattern has no capturing group of its own. The
// dot matches no line break and regex_match takes the whole text, so a second break fails.
const std::regex kLine(kStamp + "(.*)\n");

TEST(LineLogger, PrefixAndOneLineBreak) {
  std::vector<std::string> lines;
  support::LineLogger logger([&](std::string_view line) { lines.emplace_back(line); });
  logger.Write("Rc:Cmd: 170140");
  logger.Write("Rc:O:0140=00\n");
  logger.Write("");
  ASSERT_EQ(lines.size(), 3u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kLine)) << lines[0];
  EXPECT_EQ(m[1], "Rc:Cmd: 170140");
  ASSERT_TRUE(std::regex_match(lines[1], m, kLine)) << lines[1];
  EXPECT_EQ(m[1], "Rc:O:0140=00");
  ASSERT_TRUE(std::regex_match(lines[2], m, kLine)) << lines[2];
  EXPECT_EQ(m[1], "");
}

// The stamp is formatted once a second and kept; every line must still carry
// the stamp of its own moment, whichever way the wall clock went.
TEST(LineLogger, EachLineCarriesTheStampOfItsOwnSecond) {
  using std::chrono::milliseconds;
  using std::chrono::sys_days;
  using namespace std::chrono_literals;
  const auto lastSecondOfYear = sys_days(2026y / 12 / 31) + 23h + 59min + 59s;
  const std::chrono::system_clock::time_point times[] = {
      lastSecondOfYear + 100ms,
      lastSecondOfYear + 999ms,   // the same second
      lastSecondOfYear + 1000ms,  // the next second, minute, day and year
      lastSecondOfYear + 1500ms,
      lastSecondOfYear - 5s,      // set back
      lastSecondOfYear + 1200ms,  // forward to a second written before
      lastSecondOfYear + 1h,     sys_days(1970y / 1 / 1) - 1s,
  };
  // The clock below reads this by reference, so the loop must advance this very variable and not
  // declare its own. After the loop it is past the end of times, and no further line may be
  // written.
  std::size_t next = 0;
  std::vector<std::string> lines;
  support::LineLogger logger([&](std::string_view line) { lines.emplace_back(line); },
                             [&] { return times[next]; });
  for (next = 0; next < std::size(times); ++next)
    logger.Write("Rf:W:1<00");
  ASSERT_EQ(lines.size(), std::size(times));
  for (std::size_t k = 0; k < lines.size(); ++k)
    EXPECT_EQ(lines[k], support::LogStamp(times[k]) + " Rf:W:1<00\n") << "line " << k;
}

TEST(LineLogger, LinesOfManyThreadsNeverInterleave) {
  std::string all;  // the sink appends byte by byte, as a slow stream would
  // The sink takes no lock of its own; it relies on the logger to call it for one line at a time.
  support::LineLogger logger([&](std::string_view line) {
    for (char c : line)
      all += c;
  });
  constexpr int kThreads = 4, kLines = 500;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        logger.Write(std::string(40, static_cast<char>('a' + t)));
    });
  }
  // All writers must have ended before the text is read.
  for (auto& th : threads)
    th.join();
  std::istringstream in(all);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    // The length has to include the space after the stamp, or 41 characters would be left instead
    // of 40.
    const std::string msg = line.substr(fixtures::kStampLength);
    ASSERT_EQ(msg.size(), 40u) << line;
    // Each thread repeats one letter, so a character unlike the first means two lines were mixed.
    EXPECT_EQ(msg.find_first_not_of(msg[0]), std::string::npos) << line;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(ProcessLogger, WritesUtf8LinesToStderrUnchanged) {
  testing::internal::CaptureStderr();
  support::Log("冲突状态变更:", "ct.cancel");
  support::Logf("Rf:W:%d<%s\n", 1, "01");
  const std::string err = testing::internal::GetCapturedStderr();
  std::smatch m;
  // Two whole lines must match: the break that ends the Logf format may not add an empty third.
  const std::regex two(kStamp + "(.*)\n" + kStamp + "(.*)\n");
  ASSERT_TRUE(std::regex_match(err, m, two)) << err;
  EXPECT_EQ(m[1], "冲突状态变更: ct.cancel");
  EXPECT_EQ(m[2], "Rf:W:1<01");
}

TEST(ProcessLogger, CaptureSeesMessagesWithoutPrefix) {
  fixtures::LogCapture capture;
  support::Log("try...");
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"try..."});
}

}  // namespace
