// Input that is not a tidy log: a clear message or a sensible summary, never
// a crash or a hang.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "report_run.h"

namespace report {
namespace {

using test::RunProgram;
using test::ScratchFolder;

// Feeds the bytes to the program on stdin and parses what it prints. EXPECT is used because ASSERT
// cannot return from a function with a value; after a bad status the parse still runs, and throws
// if the output is not JSON.
nlohmann::json JsonOf(const std::string& stdinBytes) {
  const test::RunResult run = RunProgram({"--json"}, stdinBytes);
  EXPECT_EQ(run.status, 0) << run.err;
  return nlohmann::json::parse(run.out);
}

TEST(BadInputTest, EmptyInputSaysSo) {
  const test::RunResult run = RunProgram({}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("The input is empty."), std::string::npos) << run.out;
  const nlohmann::json json = JsonOf("");
  EXPECT_EQ(json["lines"], 0);
  // Both keys must be present with a null value: the const operator[] does not add a missing key.
  EXPECT_TRUE(json["first"].is_null());
  EXPECT_TRUE(json["last"].is_null());
  EXPECT_EQ(json["commands"].size(), 0U);
}

TEST(BadInputTest, ABinaryFileIsCountedAsOtherLines) {
  // The fixed seed gives the same bytes on every run. About one byte in 256 is a newline, so 1 MiB
  // splits into some 4096 lines, well over the 1000 asked for below.
  std::mt19937 random(7);
  std::string bytes(1 << 20, '\0');
  for (char& b : bytes)
    b = static_cast<char>(random());
  const test::RunResult run = RunProgram({}, bytes);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("No line of the input is a quorl log line."), std::string::npos);
  const nlohmann::json json = JsonOf(bytes);
  EXPECT_GT(json["lines"].get<int>(), 1000);
  EXPECT_EQ(json["lines"], json["other_lines"]);
}

TEST(BadInputTest, ATenMegabyteLineIsOneOtherLine) {
  // Good lines on both sides of the long one show that reading picks up again after it: the last
  // stamp must come from the third line.
  const std::string log = "2026/12/15 10:00:00 try...\n" + std::string(10 << 20, 'A') +
                          "\n2026/12/15 10:00:02 Rf:W:1<01\n";
  const nlohmann::json json = JsonOf(log);
  EXPECT_EQ(json["lines"], 3);
  EXPECT_EQ(json["other_lines"], 1);
  EXPECT_EQ(json["listening"]["reads"], 1);
  EXPECT_EQ(json["last"], "2026-12-15T10:00:02");
}

TEST(BadInputTest, ALogCutMidLine) {
  const nlohmann::json json = JsonOf(
      "2026/12/15 10:00:00 Rc:Cmd: 170140\n"
      "2026/12/15 10:00:00 FixRead:SendOk: 6 01400000000c\n"
      "2026/12/15 10:00:00 Rc:O:0140=014012000103ef03f2");
  // The last line has no newline and still counts.
  EXPECT_EQ(json["lines"], 3);
  // The cut reply still shows what came: a short reply.
  EXPECT_EQ(json["commands"][0]["short"], 1);

  // The line announces six bytes and carries two, so it counts as an other line and not as a read.
  const nlohmann::json cutRead = JsonOf("2026/12/15 10:00:00 Rf:W:6<0102");
  EXPECT_EQ(cutRead["other_lines"], 1);
  EXPECT_EQ(cutRead["listening"]["reads"], 0);
}

TEST(BadInputTest, TheClockSetBackAndTimesRepeatedAcrossDaylightSaving) {
  const std::string log =
      "2026/10/25 02:59:30 OpenCom:OK:&{COM3 9600 5ms}\n"
      "2026/10/25 02:59:40 串口多主机并发冲突\n"
      "2026/10/25 02:59:59 Rf:W:2<0140\n"
      "2026/10/25 02:00:00 Rf:W:2<0140\n"  // the clocks go back an hour
      "2026/10/25 02:00:10 冲突解除\n"
      "2026/10/25 02:30:00 try...\n"
      "2026/10/25 02:59:59 try...\n"
      "2026/10/25 03:00:00 try...\n";
  const nlohmann::json json = JsonOf(log);
  // The first line's stamp, although 02:00:00 later in the log is smaller.
  EXPECT_EQ(json["first"], "2026-10-25T02:59:30");
  EXPECT_EQ(json["last"], "2026-10-25T03:00:00");
  ASSERT_EQ(json["conflicts"].size(), 1U);
  // 02:59:40 to 02:59:59 gives 19 s and 02:00:00 to 02:00:10 gives 10 s; the step back adds
  // nothing. Subtracting the end stamps would give -3570.
  EXPECT_EQ(json["conflicts"][0]["seconds"], 19 + 10);  // never negative
  EXPECT_EQ(json["clock_steps_back"], 1);
  const test::RunResult run = RunProgram({}, log);
  EXPECT_NE(run.out.find("clock went back 1 time"), std::string::npos) << run.out;

  ScratchFolder folder;
  const test::RunResult page = RunProgram({"-o", folder.Path("dst.html")}, log);
  EXPECT_EQ(page.status, 0);
  EXPECT_NE(test::ReadFile(folder.Path("dst.html")).find("timeline-svg"), std::string::npos);
}

TEST(BadInputTest, StampsFarApartStayASmallPage) {
  ScratchFolder folder;
  const std::string log =
      "0001/01/01 00:00:00 Rf:W:2<0140\n"
      "9999/12/31 23:59:59 Rf:W:2<0140\n"
      "2026/12/15 10:00:00 Rf:W:2<0140\n";
  const test::RunResult run = RunProgram({"-o", folder.Path("wide.html")}, log);
  EXPECT_EQ(run.status, 0);
  // The stamps span some 3.65 million days, so a page that grew with the time covered, even by a
  // byte a day, would break this limit.
  EXPECT_LT(test::ReadFile(folder.Path("wide.html")).size(), 200'000U);
}

}  // namespace
}  // namespace report
