// The replies that failed their checksum, by cause, in all three outputs: the
// JSON's counts, the findings' words and the page's marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "report/output/html_marks.h"
#include "tests/report/report_run.h"

namespace report {
namespace {

using test::Fixture;
using test::RunProgram;
using test::ScratchFolder;

// The JSON's counts by cause, per command and in total, for the fixture logs
// of each cause; the causes add up to bad_crc.
TEST(BadReplyOutputTest, JsonCountsEachCausePerCommandAndInAll) {
  // Each tuple lists its counts in the order shifted, collision, noise, the same order the causes
  // lambda below returns, so the two can be compared whole.
  struct Case {
    const char* fixture;
    std::vector<std::tuple<const char*, int, int, int>> commands;  // with a bad reply
    std::tuple<int, int, int> total;
  };
  // The total is the sum over the commands: in shift_and_noise.log 0142 gives {1, 0, 0} and 0243
  // gives {0, 0, 1}, together {1, 0, 1}. An empty command list says that no command of that log
  // may report a bad reply.
  const std::vector<Case> cases{
      {"collision_demo.log", {{"0142", 0, 2, 0}, {"0146", 0, 1, 0}}, {0, 3, 0}},
      {"shift_and_noise.log", {{"0142", 1, 0, 0}, {"0243", 0, 0, 1}}, {1, 0, 1}},
      {"silent_short.log", {}, {0, 0, 0}},
  };
  const auto causes = [](const nlohmann::json& j) {
    return std::tuple<int, int, int>{j["shifted"], j["collision"], j["noise"]};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const test::RunResult run = RunProgram({"--json", Fixture(c.fixture)});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(causes(json["bad_crc_causes"]), c.total);
    std::size_t withBad = 0;
    for (const auto& command : json["commands"]) {
      const auto [shifted, collision, noise] = causes(command["bad_crc_causes"]);
      // Checked before the skip below, so a command without bad replies must also have causes that
      // add up to 0.
      EXPECT_EQ(shifted + collision + noise, command["bad_crc"].get<int>()) << command["command"];
      // The table leaves out commands without a bad reply, so looking one up would fail the test.
      if (command["bad_crc"] == 0)
        continue;
      ++withBad;
      const auto expected = std::find_if(c.commands.begin(), c.commands.end(), [&](const auto& e) {
        return command["command"] == std::get<0>(e);
      });
      // Stops the test here, as the comparison below dereferences the iterator and must not do so
      // at the end of the table.
      ASSERT_NE(expected, c.commands.end()) << command["command"];
      EXPECT_EQ(
          causes(command["bad_crc_causes"]),
          std::make_tuple(std::get<1>(*expected), std::get<2>(*expected), std::get<3>(*expected)))
          << command["command"];
    }
    // The loop goes from the report to the table and would not notice a table row the report
    // lacks; the count does.
    EXPECT_EQ(withBad, c.commands.size());
  }
}

// Each cause in words with what to do, most telling first, naming the devices;
// no sentence for a cause that did not occur.
TEST(BadReplyOutputTest, FindingsSayWhatEachCauseMeans) {
  const test::RunResult collided = RunProgram({Fixture("collision_demo.log")});
  ASSERT_EQ(collided.status, 0) << collided.err;
  EXPECT_NE(collided.out.find(
                "* 3 of 24 full replies fail their checksum (CRC) during or within a second of a "
                "conflict (device 1: 3): they collided with another master's traffic. Only one "
                "master may poll the bus: stop the other master or give it a line of its own.\n"),
            std::string::npos)
      << collided.out;
  // Each phrase belongs to the sentence of one other cause, so finding it would mean a cause was
  // reported that this log does not have.
  EXPECT_EQ(collided.out.find("noise on the line"), std::string::npos) << collided.out;
  EXPECT_EQ(collided.out.find("behind other bytes"), std::string::npos) << collided.out;

  const test::RunResult quiet = RunProgram({Fixture("shift_and_noise.log")});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  const std::size_t shifted = quiet.out.find(
      "* 1 of 9 full replies fail their checksum (CRC) behind other bytes (device 1: 1): the "
      "device's reply begins further in, as something was on the line when it began to answer "
      "(a late answer to the poll before, an adapter's late echo, a burst of noise). Look for a "
      "device that answers slowly and switch off the adapter's echo.\n");
  const std::size_t noise = quiet.out.find(
      "* 1 of 9 full replies fail their checksum (CRC) with no other master about and no "
      "leftover bytes (device 2: 1): noise on the line or a device that answers wrongly. Check "
      "the cable, its shield and ground, and the termination at both ends; where one device has "
      "most of them, check that device.\n");
  // Both must be found before their order is compared: npos is the largest size_t, so a missing
  // noise sentence would still pass as coming after the shifted one.
  ASSERT_NE(shifted, std::string::npos) << quiet.out;
  ASSERT_NE(noise, std::string::npos) << quiet.out;
  EXPECT_LT(shifted, noise);
  // The two sentences above say "no other master", which does not contain this phrase, so it can
  // only come from text about a conflict.
  EXPECT_EQ(quiet.out.find("another master"), std::string::npos) << quiet.out;

  // All three sentences contain this word, so its absence rules out all of them at once.
  EXPECT_EQ(RunProgram({Fixture("silent_short.log")}).out.find("checksum"), std::string::npos);
}

// Bad replies marked on their device's lane of the page, coloured by cause
// from the marks' one definition, with their time and cause on hover.
TEST(BadReplyOutputTest, ThePageMarksBadRepliesOnTheDeviceLanes) {
  ScratchFolder folder;
  const std::string page = folder.Path("report.html");
  ASSERT_EQ(RunProgram({"-o", page, Fixture("collision_demo.log")}).status, 0);
  const std::string html = test::ReadFile(page);
  // Counts the occurrences in the first page only, since it captures html; the second page below
  // is searched directly.
  const auto count = [&](const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = html.find(part); at != std::string::npos; at = html.find(part, at + 1))
      ++n;
    return n;
  };
  // Three groups with one rect each: every marked spot holds a single cause, so the three
  // collisions are not merged into one mark.
  EXPECT_EQ(count(R"(<g class="bad-reply">)"), 3U);
  EXPECT_EQ(count(R"(<rect class="bad-collision")"), 3U);
  EXPECT_EQ(count(R"(<rect class="bad-shifted")"), 0U);
  EXPECT_EQ(count(R"(<rect class="bad-noise")"), 0U);
  EXPECT_NE(html.find("<title>2026-12-16T23:34:28 to 2026-12-16T23:34:29\ndevice 1: 1 reply "
                      "failed the checksum (CRC)\ncollision with another master: 1</title>"),
            std::string::npos);
  // Goes through all the marks, also those without a rect on this page: the style rule and the
  // legend entry must be there for each cause. Doubled braces in the format stand for literal
  // ones.
  for (const PageMark& mark : kBadReplyMarks) {
    EXPECT_NE(html.find(fmt::format(".{}{{fill:{}}}", mark.cls, mark.colour)), std::string::npos)
        << mark.cls;
    EXPECT_NE(html.find(fmt::format(R"(<span style="background:{}"></span>{})", mark.colour,
                                    mark.legend)),
              std::string::npos)
        << mark.legend;
  }

  // The other log covers the two causes the first page lacks, and must in turn show no collision.
  const std::string quietPage = folder.Path("quiet.html");
  ASSERT_EQ(RunProgram({"-o", quietPage, Fixture("shift_and_noise.log")}).status, 0);
  const std::string quiet = test::ReadFile(quietPage);
  EXPECT_NE(quiet.find(R"(<rect class="bad-shifted")"), std::string::npos);
  EXPECT_NE(quiet.find(R"(<rect class="bad-noise")"), std::string::npos);
  EXPECT_EQ(quiet.find(R"(<rect class="bad-collision")"), std::string::npos);
}

}  // namespace
}  // namespace report
