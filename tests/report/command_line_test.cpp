// The command line: help, version and the lines refused, with their reasons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/report_run.h"

namespace report {
namespace {

using test::RunProgram;

// Each row of the table is one run of the program: its exit status is compared exactly, its two
// output streams by a fragment each. The checks are EXPECTs, so a row that fails does not keep the
// later ones from running.
TEST(CommandLineTest, HelpVersionAndRefusedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    // 0 where the program answers (help, version), 2 where it refuses the command line.
    int status;
    const char* out;  // a text the output must hold
    // An empty text is found at position 0 of any string, so "" here or in `out` checks nothing.
    // The rows with "--metrics: " pin only that prefix and leave the reason after it open.
    const char* err;  // a text standard error must hold
  } cases[] = {
      {{"-h"}, 0, "usage: quorl-report", ""},
      {{"--help"}, 0, "-o FILE", ""},
      {{"--version"}, 0, "quorl-report " QUORL_VERSION "\n", ""},
      {{"--bogus"}, 2, "", "unknown option --bogus"},
      {{"-o"}, 2, "", "-o needs a file name"},
      {{"-o", ""}, 2, "", "-o needs a file name"},
      {{"--output", ""}, 2, "", "--output needs a file name"},
      {{"--output=", "a.log"}, 2, "", "--output needs a file name"},
      {{"-o=page.html", "a.log"}, 2, "", "unknown option -o=page.html"},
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
    // Many rows share the first argument "--follow", so the label alone may not tell which row
    // failed; the stream printed after it helps. The empty() test keeps args[0] valid for a row
    // without arguments.
    const std::string shown = c.args.empty() ? "" : c.args[0];
    EXPECT_EQ(run.status, c.status) << shown;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << shown << ": " << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << shown << ": " << run.err;
    // A refused row has "" as `out`, which the search above finds in any output; only this
    // comparison shows that nothing went to standard output.
    if (c.status == 2) {
      EXPECT_EQ(run.out, "") << shown;
    }
  }
  // The --version row is built from the same macro and would pass with any value, so the number
  // itself is pinned here and has to change with it.
  EXPECT_STREQ(QUORL_VERSION, "1.0.0");
}

}  // namespace
}  // namespace report
