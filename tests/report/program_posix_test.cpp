// The program with a full disk behind what it writes: /dev/full fails every
// flush with ENOSPC, as a full disk fails the first one. Each output is named
// with the system's words and ends the run with status 1, never with a
// broken file and status 0.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "report_run.h"
#include "support/errno_text.h"

namespace report {
namespace {

TEST(FullDiskTest, EachOutputThatCannotBeWrittenIsNamedAndGivesStatusOne) {
  const std::string log = test::Fixture("silent_short.log");
  const std::string full = support::ErrnoText(ENOSPC);
  const std::string outFailed = "quorl-report: cannot write standard output: " + full + "\n";
  const std::string pageFailed = "quorl-report: cannot write /dev/full: " + full + "\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool outFull;  // standard output is /dev/full
    const std::string& err;
  };
  const Case cases[] = {
      {"the JSON", {"--json", log}, true, outFailed},
      {"the text summary", {log}, true, outFailed},
      {"the version", {"--version"}, true, outFailed},
      {"the page", {"-o", "/dev/full", log}, false, pageFailed},
      {"the JSON at the end of a follow", {"--follow", "--json", "-"}, true, outFailed},
      {"the page at the end of a follow", {"--follow", "-o", "/dev/full", "-"}, false, pageFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* out = c.outFull ? std::fopen("/dev/full", "w") : nullptr;
    ASSERT_TRUE(out || !c.outFull) << support::ErrnoText(errno);
    const test::RunResult run = test::RunProgram(c.args, test::ReadFile(log), out);
    if (out)
      std::fclose(out);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
}  // namespace report
