// The program as its users call it: options, files and standard input, exit
// statuses, the JSON names scripts rely on, and the page written with -o; and
// the figures and escaping its outputs write with.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "report/figure_text.h"
#include "report/html_escape.h"
#include "report/progress.h"
#include "report_run.h"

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
  for (const char* name :
       {"lines", "other_lines", "first", "last", "starts", "reattaches", "polls", "send_errors",
        "commands", "devices", "conflicts", "conflict_seconds", "listening", "read_errors"})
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
