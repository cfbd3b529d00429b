/*
 * Runs promtool through a shell on a text saved to a file, and returns the exit status with all it
 * printed.
 */
#include "tests/report/prometheus/promtool.h"

#include <sys/wait.h>

#include <cstdio>

#include "tests/common/file_text.h"

namespace fixtures {

PromtoolVerdict PromtoolCheckMetrics(const std::string& folder, const std::string& text) {
  const std::string input = WriteFile(folder + "/exposition.txt", text);
  const std::string command = "promtool check metrics <'" + input + "' 2>&1";
  PromtoolVerdict verdict;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return verdict;
  char chunk[512];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    verdict.output.append(chunk, n);
  const int status = ::pclose(pipe);
  // The status is the shell's: 127 when it finds no promtool, -1 when a signal ended it.
  verdict.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return verdict;
}

}  // namespace fixtures
