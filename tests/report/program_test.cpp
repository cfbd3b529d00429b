// The program as its users call it: files and standard input, exit statuses,
// the JSON names scripts rely on, and the page written with -o.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report_run.h"
#include "support/errno_text.h"

namespace report {
namespace {

using test::Fixture;
using test::RunProgram;
using test::ScratchFolder;

TEST(ProgramTest, JsonHasTheNamesScriptsUse) {
  const test::RunResult run = RunProgram({"--json", Fixture("port_away_back.log")});
  // A failed run would leave nothing sound to parse, and parse throws on text that is not JSON, so
  // the test stops here and shows the program's own error text instead.
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  // Presence is checked name by name, so a renamed key is reported by its name; the values are
  // checked below for some of them only.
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
  // The burst holds as many lines as the total above, 15, so read errors split over two bursts
  // would fail here.
  EXPECT_EQ(json["read_errors"]["bursts"][0]["lines"], 15);
  // Commands in the order of their four hex digits; their outcomes add up.
  std::string previous;
  // The empty string sorts before any command, so the first one passes. The comparison is strict,
  // which refuses a command listed twice as well as one out of order; with digits of equal width,
  // text order is number order, "0140" before "0240".
  for (const auto& c : json["commands"]) {
    const std::string command = c["command"];
    EXPECT_LT(previous, command);
    previous = command;
    // Each poll ends in exactly one of these four outcomes, so a poll counted twice or dropped
    // breaks the sum.
    EXPECT_EQ(c["full"].get<int>() + c["short"].get<int>() + c["unsent"].get<int>() +
                  c["none"].get<int>(),
              c["polls"].get<int>())
        << command;
    // These counts stay out of the sum above, so only their presence is asked for.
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
  // An open conflict gives null for both, which a script can tell from a conflict of 0 seconds.
  EXPECT_TRUE(json["conflicts"][2]["end"].is_null());
  EXPECT_TRUE(json["conflicts"][2]["seconds"].is_null());
  // The total covers the whole list: the first conflict gives 2 of these 4 seconds.
  EXPECT_EQ(json["conflict_seconds"], 4);
}

TEST(ProgramTest, FilesInOrderStandardInputAsDash) {
  const std::string log = test::ReadFile(Fixture("silent_short.log"));
  // Parses the output without looking at the status: a run that printed no JSON makes parse throw,
  // which fails the test.
  const auto lines = [](const test::RunResult& run) {
    return nlohmann::json::parse(run.out)["lines"].get<int>();
  };
  // With no file named, standard input is read, just as with a dash on the next line.
  EXPECT_EQ(lines(RunProgram({"--json"}, log)), 83);
  EXPECT_EQ(lines(RunProgram({"--json", "-"}, log)), 83);
  // The same log comes once as a file and once on standard input, and both count: 83 + 83 = 166.
  EXPECT_EQ(lines(RunProgram({"--json", Fixture("silent_short.log"), "-"}, log)), 166);
  // An option may follow a file, and after "--" a lone dash still means standard input rather than
  // a file of that name.
  EXPECT_EQ(lines(RunProgram({Fixture("late_replies.log"), "--json", "--", "-"}, log)), 85 + 83);
}

TEST(ProgramTest, AnUnreadableFileIsNamedAndTheOthersStillCount) {
  ScratchFolder folder;
  // The missing file comes first, so a run that gave up at the first failure would lose the 85
  // lines of the second.
  const test::RunResult run =
      RunProgram({"--json", folder.Path("missing.log"), Fixture("late_replies.log")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot read " + folder.Path("missing.log")), std::string::npos)
      << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["lines"], 85);

  // An empty name gives the folder itself. POSIX systems let a folder be opened for reading and
  // fail at the read, so this failure can come later than that of a missing file.
  const test::RunResult folderAsFile = RunProgram({folder.Path("")});
  EXPECT_EQ(folderAsFile.status, 1);
  EXPECT_NE(folderAsFile.err.find("cannot read"), std::string::npos);
}

TEST(ProgramTest, TextSummaryByDefaultAndThePageWithO) {
  ScratchFolder folder;
  const std::string page = folder.Path("report.html");
  // The page comes on top of the text summary, which still goes to standard output; both are
  // checked from this one run.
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

  // The folders on the way to the page are not created for it; the run fails with status 1.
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
    // The followed log is standard input, so the follow ends when that text does and the run
    // returns.
    const test::RunResult run = RunProgram({"--follow", "-o", c.page, "-"}, log);
    if (c.error != 0) {
      EXPECT_EQ(run.status, 1);
      // The whole of the error output is compared, so a second message, or a wording other than
      // the system's for this error, fails.
      EXPECT_EQ(run.err,
                "quorl-report: cannot write " + c.page + ": " + support::ErrnoText(c.error) + "\n");
      // A follow that ran would print its summary at the end, as the other branch expects, so
      // empty output shows that the path was refused first.
      EXPECT_EQ(run.out, "") << "it followed first";
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find("device 2: 9 polls sent"), std::string::npos) << run.out;
      EXPECT_TRUE(test::ReadFile(c.page).starts_with("<!DOCTYPE html>"));
    }
  }
}

}  // namespace
}  // namespace report
