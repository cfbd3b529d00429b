// The program as its users call it: options, files and standard input, exit
// statuses, the JSON names scripts rely on, and the page written with -o; the
// replies that failed their checksum, by cause, in all three outputs; and the
// figures and escaping its outputs write with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "report/figure_text.h"
#include "report/html_escape.h"
#include "report/html_marks.h"
#include "report/progress.h"
#include "report_run.h"
#include "support/errno_text.h"

namespace report {
namespace {

using test::Fixture;
using test::RunProgram;
using test::ScratchFolder;

TEST(CommandLineTest, HelpVersionAndRefusedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // a text the output must hold
    const char* err;  // a text standard error must hold
  } cases[] = {
      {{"-h"}, 0, "usage: quorl-report", ""},
      {{"--help"}, 0, "-o FILE", ""},
      {{"--version"}, 0, "quorl-report " QUORL_VERSION "\n", ""},
      {{"--bogus"}, 2, "", "unknown option --bogus"},
      {{"-o"}, 2, "", "-o needs a file name"},
      {{"-o", ""}, 2, "", "-o needs a file name"},
      {{"-x", "some.log"}, 2, "", "usage: quorl-report"},
      {{"--follow", "a.log", "b.log"}, 2, "", "--follow follows one file"},
      {{"--help"}, 0, "--follow", ""},
      {{"--help"}, 0, "--metrics HOST:PORT", ""},
      // The figures for Prometheus come from a follower only.
      {{"--metrics", "127.0.0.1:9480", "a.log"}, 2, "", "--metrics works only with --follow"},
      {{"--metrics-file=a.prom", "a.log"}, 2, "", "--metrics-file works only with --follow"},
      {{"--bus", "east", "a.log"}, 2, "", "--bus works only with --follow"},
      {{"--follow", "--metrics"}, 2, "", "--metrics needs HOST:PORT"},
      {{"--follow", "--metrics=", "a.log"}, 2, "", "--metrics needs HOST:PORT"},
      {{"--follow", "--metrics", "9480", "a.log"}, 2, "", "--metrics: "},
      {{"--follow", "--metrics", "127.0.0.1:0", "a.log"}, 2, "", "--metrics: "},
      {{"--follow", "--metrics-file", "", "a.log"}, 2, "", "--metrics-file needs a file name"},
      {{"--follow", "--bus=", "a.log"}, 2, "", "--bus needs a name"},
      {{"--follow", "--metrics-file", "a.prom"}, 2, "", "--bus NAME is needed"},
      {{"--follow", "--metrics", "127.0.0.1:9480", "-"}, 2, "", "--bus NAME is needed"},
      {{"--follow", "--metrics-file", "a.prom", "quorl-COM3-*.log"},
       2,
       "",
       "--bus NAME is needed to follow a pattern"},
      // The system matches a pattern's * and ? in the names of one folder.
      {{"--follow", "logs/*/quorl.log"}, 2, "", "a * or ? goes in the file's name"},
      {{"--follow", "C:\\quorl?\\quorl-COM3-*.log"}, 2, "", "a * or ? goes in the file's name"},
  };
  for (const Case& c : cases) {
    const test::RunResult run = RunProgram(c.args);
    const std::string shown = c.args.empty() ? "" : c.args[0];
    EXPECT_EQ(run.status, c.status) << shown;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << shown << ": " << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << shown << ": " << run.err;
    if (c.status == 2) {
      EXPECT_EQ(run.out, "") << shown;
    }
  }
  EXPECT_STREQ(QUORL_VERSION, "1.0.0");
}

TEST(ProgramTest, JsonHasTheNamesScriptsUse) {
  const test::RunResult run = RunProgram({"--json", Fixture("port_away_back.log")});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  for (const char* name : {"lines", "other_lines", "first", "last", "starts", "reattaches", "polls",
                           "send_errors", "commands", "devices", "conflicts", "conflict_seconds",
                           "listening", "read_errors", "bad_stamps", "unknown_commands"})
    EXPECT_TRUE(json.contains(name)) << name;
  EXPECT_EQ(json["first"], "2026-12-16T07:26:21");
  EXPECT_EQ(json["reattaches"], 1);
  EXPECT_EQ(json["send_errors"], 2);
  EXPECT_EQ(json["listening"]["reads"], 7);
  EXPECT_EQ(json["listening"]["bytes"], 21);
  EXPECT_EQ(json["read_errors"]["lines"], 15);
  EXPECT_EQ(json["read_errors"]["bursts"][0]["from"], "2026-12-16T07:26:30");
  EXPECT_EQ(json["read_errors"]["bursts"][0]["lines"], 15);
  // Commands in the order of their four hex digits; their outcomes add up.
  std::string previous;
  for (const auto& c : json["commands"]) {
    const std::string command = c["command"];
    EXPECT_LT(previous, command);
    previous = command;
    EXPECT_EQ(c["full"].get<int>() + c["short"].get<int>() + c["unsent"].get<int>() +
                  c["none"].get<int>(),
              c["polls"].get<int>())
        << command;
    for (const char* name : {"bad_crc", "exceptions", "echoes"})
      EXPECT_TRUE(c.contains(name)) << name;
  }
  const auto& device = json["devices"][0];
  EXPECT_EQ(device["address"], 1);
  EXPECT_TRUE(device["outages"].is_array());
}

TEST(ProgramTest, OpenConflictsHaveNullEndAndSeconds) {
  const test::RunResult run = RunProgram({"--json", Fixture("conflicts_restart.log")});
  ASSERT_EQ(run.status, 0);
  const nlohmann::json json = nlohmann::json::parse(run.out);
  ASSERT_EQ(json["conflicts"].size(), 4U);
  EXPECT_EQ(json["conflicts"][0]["start"], "2026-12-16T07:24:50");
  EXPECT_EQ(json["conflicts"][0]["end"], "2026-12-16T07:24:52");
  EXPECT_EQ(json["conflicts"][0]["seconds"], 2);
  EXPECT_TRUE(json["conflicts"][2]["end"].is_null());
  EXPECT_TRUE(json["conflicts"][2]["seconds"].is_null());
  EXPECT_EQ(json["conflict_seconds"], 4);
}

TEST(ProgramTest, FilesInOrderStandardInputAsDash) {
  const std::string log = test::ReadFile(Fixture("silent_short.log"));
  const auto lines = [](const test::RunResult& run) {
    return nlohmann::json::parse(run.out)["lines"].get<int>();
  };
  EXPECT_EQ(lines(RunProgram({"--json"}, log)), 83);
  EXPECT_EQ(lines(RunProgram({"--json", "-"}, log)), 83);
  EXPECT_EQ(lines(RunProgram({"--json", Fixture("silent_short.log"), "-"}, log)), 166);
  EXPECT_EQ(lines(RunProgram({Fixture("late_replies.log"), "--json", "--", "-"}, log)), 85 + 83);
}

TEST(ProgramTest, AnUnreadableFileIsNamedAndTheOthersStillCount) {
  ScratchFolder folder;
  const test::RunResult run =
      RunProgram({"--json", folder.Path("missing.log"), Fixture("late_replies.log")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot read " + folder.Path("missing.log")), std::string::npos)
      << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["lines"], 85);

  const test::RunResult folderAsFile = RunProgram({folder.Path("")});
  EXPECT_EQ(folderAsFile.status, 1);
  EXPECT_NE(folderAsFile.err.find("cannot read"), std::string::npos);
}

TEST(ProgramTest, TextSummaryByDefaultAndThePageWithO) {
  ScratchFolder folder;
  const std::string page = folder.Path("report.html");
  const test::RunResult run = RunProgram({"-o", page, Fixture("silent_short.log")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("device 2: 9 polls sent, 0 answered"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Device 2 never answered"), std::string::npos) << run.out;
  const std::string html = test::ReadFile(page);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  for (const char* part : {"id=\"timeline-svg\"", "id=\"commands\"", "id=\"devices\"",
                           "id=\"conflicts\"", "Device 2 never answered", "<title>"})
    EXPECT_NE(html.find(part), std::string::npos) << part;
  // Self-contained: nothing is fetched.
  for (const char* outside : {"src=", "href=", "@import", "url("})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;

  const test::RunResult unwritable =
      RunProgram({"-o", folder.Path("no/such/folder/r.html"), Fixture("silent_short.log")});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos);
}

// A follow checks the page's path before it reads a line, so that a page due
// after weeks of following is not lost to a typo; a path it can write is
// taken, and the page written at the end.
TEST(ProgramTest, AFollowChecksThePagePathBeforeItFollows) {
  ScratchFolder folder;
  const std::string log = test::ReadFile(Fixture("silent_short.log"));
  struct Case {
    const char* name;
    std::string page;
    int error;  // 0: written
  };
  const Case cases[] = {
      {"in a folder that is not there", folder.Path("no/such/folder/r.html"), ENOENT},
      {"a folder", folder.Path(""), EISDIR},
      {"a new file in a folder", folder.Path("r.html"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::RunResult run = RunProgram({"--follow", "-o", c.page, "-"}, log);
    if (c.error != 0) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err,
                "quorl-report: cannot write " + c.page + ": " + support::ErrnoText(c.error) + "\n");
      EXPECT_EQ(run.out, "") << "it followed first";
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find("device 2: 9 polls sent"), std::string::npos) << run.out;
      EXPECT_TRUE(test::ReadFile(c.page).starts_with("<!DOCTYPE html>"));
    }
  }
}

// The JSON's counts by cause, per command and in total, for the fixture logs
// of each cause; the causes add up to bad_crc.
TEST(BadReplyOutputTest, JsonCountsEachCausePerCommandAndInAll) {
  struct Case {
    const char* fixture;
    std::vector<std::tuple<const char*, int, int, int>> commands;  // with a bad reply
    std::tuple<int, int, int> total;
  };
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
      EXPECT_EQ(shifted + collision + noise, command["bad_crc"].get<int>()) << command["command"];
      if (command["bad_crc"] == 0)
        continue;
      ++withBad;
      const auto expected = std::find_if(c.commands.begin(), c.commands.end(), [&](const auto& e) {
        return command["command"] == std::get<0>(e);
      });
      ASSERT_NE(expected, c.commands.end()) << command["command"];
      EXPECT_EQ(
          causes(command["bad_crc_causes"]),
          std::make_tuple(std::get<1>(*expected), std::get<2>(*expected), std::get<3>(*expected)))
          << command["command"];
    }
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
  ASSERT_NE(shifted, std::string::npos) << quiet.out;
  ASSERT_NE(noise, std::string::npos) << quiet.out;
  EXPECT_LT(shifted, noise);
  EXPECT_EQ(quiet.out.find("another master"), std::string::npos) << quiet.out;

  EXPECT_EQ(RunProgram({Fixture("silent_short.log")}).out.find("checksum"), std::string::npos);
}

// Bad replies marked on their device's lane of the page, coloured by cause
// from the marks' one definition, with their time and cause on hover.
TEST(BadReplyOutputTest, ThePageMarksBadRepliesOnTheDeviceLanes) {
  ScratchFolder folder;
  const std::string page = folder.Path("report.html");
  ASSERT_EQ(RunProgram({"-o", page, Fixture("collision_demo.log")}).status, 0);
  const std::string html = test::ReadFile(page);
  const auto count = [&](const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = html.find(part); at != std::string::npos; at = html.find(part, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count(R"(<g class="bad-reply">)"), 3U);
  EXPECT_EQ(count(R"(<rect class="bad-collision")"), 3U);
  EXPECT_EQ(count(R"(<rect class="bad-shifted")"), 0U);
  EXPECT_EQ(count(R"(<rect class="bad-noise")"), 0U);
  EXPECT_NE(html.find("<title>2026-12-16T23:34:28 to 2026-12-16T23:34:29\ndevice 1: 1 reply "
                      "failed the checksum (CRC)\ncollision with another master: 1</title>"),
            std::string::npos);
  for (const HtmlMark& mark : kBadReplyMarks) {
    EXPECT_NE(html.find(fmt::format(".{}{{fill:{}}}", mark.cls, mark.colour)), std::string::npos)
        << mark.cls;
    EXPECT_NE(html.find(fmt::format(R"(<span style="background:{}"></span>{})", mark.colour,
                                    mark.legend)),
              std::string::npos)
        << mark.legend;
  }

  const std::string quietPage = folder.Path("quiet.html");
  ASSERT_EQ(RunProgram({"-o", quietPage, Fixture("shift_and_noise.log")}).status, 0);
  const std::string quiet = test::ReadFile(quietPage);
  EXPECT_NE(quiet.find(R"(<rect class="bad-shifted")"), std::string::npos);
  EXPECT_NE(quiet.find(R"(<rect class="bad-noise")"), std::string::npos);
  EXPECT_EQ(quiet.find(R"(<rect class="bad-collision")"), std::string::npos);
}

}  // namespace
}  // namespace report

namespace report {
namespace {

TEST(ProgressTest, ShownForLargeFilesOnlyAndWipedAtTheEnd) {
  const auto shown = [](std::uint64_t size, bool terminal) {
    std::FILE* err = std::tmpfile();
    {
      Progress progress(terminal ? err : nullptr, "week.log", size);
      for (int i = 0; i < 4; ++i)
        progress.Advance(size / 4);
    }
    std::string text = test::ReadAll(err);
    std::fclose(err);
    return text;
  };
  const std::string large = shown(Progress::kMinimumSize * 4, true);
  EXPECT_NE(large.find("\rquorl-report: reading week.log  25%"), std::string::npos) << large;
  EXPECT_NE(large.find("\rquorl-report: reading week.log 100%"), std::string::npos) << large;
  EXPECT_TRUE(large.ends_with("\r")) << large;  // the line wiped, the cursor back at its start
  EXPECT_EQ(shown(Progress::kMinimumSize - 1, true), "");
  EXPECT_EQ(shown(Progress::kMinimumSize * 4, false), "");
}

TEST(FigureTextTest, ThousandsGroupsEveryThreeDigitsWhateverTheSign) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},          {999, "999"},
      {1000, "1,000"},   {1234567, "1,234,567"},
      {-1234, "-1,234"}, {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& [n, text] : cases)
    EXPECT_EQ(Thousands(n), text) << n;
}

TEST(FigureTextTest, PercentHasOneDecimalAndADashWhenThereIsNothingToDivide) {
  EXPECT_EQ(Percent(1, 3), "33.3%");
  EXPECT_EQ(Percent(3, 3), "100.0%");
  EXPECT_EQ(Percent(0, 7), "0.0%");
  EXPECT_EQ(Percent(0, 0), "-");
  EXPECT_EQ(Percent(5, -1), "-");
}

TEST(FigureTextTest, CommandTextIsFourLowerCaseHexDigits) {
  EXPECT_EQ(CommandText(0x01, 0x40), "0140");
  EXPECT_EQ(CommandText(0xff, 0x0a), "ff0a");
}

TEST(HtmlEscapeTest, EscapesMarkupAndLeavesOtherTextAsItIs) {
  EXPECT_EQ(HtmlEscape(R"(a<b & "c">)"), "a&lt;b &amp; &quot;c&quot;&gt;");
  EXPECT_EQ(HtmlEscape("冲突解除 it's"), "冲突解除 it's");
  EXPECT_EQ(HtmlEscape(""), "");
}

}  // namespace
}  // namespace report
