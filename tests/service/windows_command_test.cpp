/*
 * Checks that arguments joined into one Windows command line split back into the same list. The
 * splitter here works from the splitting rules alone, so the round trip does not lean on the code
 * under test. As a round trip would also pass with needless quotes, a second test pins the exact
 * text.
 */
#include "service/windows_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// How the C runtime and CommandLineToArgvW split a command line (after the
// program's name): 2n backslashes and a quote give n backslashes and toggle
// quoting, 2n+1 give n and a quote; backslashes before anything else are
// plain; a doubled quote inside quotes is one quote.
std::vector<std::string> SplitAsWindowsDoes(const std::string& line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    // Tested only once blanks are skipped, so trailing blanks add no argument. An empty quoted
    // pair still gives one: its quote is no blank, so the code below runs and pushes an empty
    // string.
    if (i == line.size())
      return args;
    std::string arg;
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      std::size_t backslashes = 0;
      for (; i < line.size() && line[i] == '\\'; ++i)
        ++backslashes;
      if (i < line.size() && line[i] == '"') {
        // Three backslashes and a quote give one backslash here and a plain quote below; two and a
        // quote give one backslash and toggle quoting.
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
      } else {
        arg.append(backslashes, '\\');
        // The break skips the loop's ++i. At the end of the line, i would otherwise pass size(),
        // the test for the end above would never hold, and the outer loop would not stop.
        if (i == line.size() || (!quoted && (line[i] == ' ' || line[i] == '\t')))
          break;
        arg += line[i];
      }
    }
    args.push_back(arg);
  }
}

TEST(WindowsCommand, EveryArgumentComesBackAsItWas) {
  const std::vector<std::string> args = {"C:\\Program Files\\quorl\\quorl-service.exe",
                                         "run",
                                         "\\\\.\\COM10",
                                         "",
                                         "a b",
                                         "tab\there",
                                         "say \"hi\"",
                                         "ends\\",
                                         "ends in space\\",
                                         "C:\\dir with space\\",
                                         "\\\\server\\share\\x\\\\",
                                         "\\\"",
                                         "\"",
                                         "日志 文件"};
  const std::string line = service::WindowsCommandLine(args);
  EXPECT_EQ(SplitAsWindowsDoes(line), args) << line;
}

TEST(WindowsCommand, PlainArgumentsAreLeftAsTheyAre) {
  EXPECT_EQ(service::WindowsCommandLine({"quorl.exe", "-com", "\\\\.\\COM3", "-baud", "9600"}),
            "quorl.exe -com \\\\.\\COM3 -baud 9600");
  // The last backslash is doubled because the closing quote follows it; a single one would turn
  // that quote into text.
  EXPECT_EQ(service::WindowsArgument("C:\\Program Files\\quorl\\"),
            "\"C:\\Program Files\\quorl\\\\\"");
}

}  // namespace
