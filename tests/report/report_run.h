#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "report/run_report.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_dir.h"

namespace report::test {

// What one run of the program gave.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
    text.append(chunk, n);
  return text;
}

// Runs the program in this process, standard input holding `stdinBytes`;
// standard output is `outInstead` when given (and `out` then empty).
inline RunResult RunProgram(const std::vector<std::string>& args,
                            const std::string& stdinBytes = "", std::FILE* outInstead = nullptr) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = outInstead ? outInstead : std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(stdinBytes.data(), 1, stdinBytes.size(), in);
  std::rewind(in);
  RunResult result;
  result.status = RunReport(args, {in, out, err, false});
  if (!outInstead) {
    result.out = ReadAll(out);
    std::fclose(out);
  }
  result.err = ReadAll(err);
  std::fclose(in);
  std::fclose(err);
  return result;
}

// A folder of its own for each test, removed at its end.
class ScratchFolder {
 public:
  std::string Write(const std::string& name, const std::string& bytes) const {
    return fixtures::WriteFile(Path(name), bytes);
  }
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

 private:
  fixtures::TempDir dir_;
};

using fixtures::ReadFile;

inline std::string Fixture(const std::string& name) {
  return std::string(REPORT_FIXTURES) + "/" + name;
}

// `log` with the stamp of its line `number` (from 1) a year ahead: a log of
// 2026 with one line of 2027.
inline std::string StampedAYearAhead(std::string log, int number) {
  std::size_t at = 0;
  for (int i = 1; i < number && at != std::string::npos; ++i)
    at = log.find('\n', at) + 1;
  EXPECT_EQ(log.compare(at, 5, "2026/"), 0) << "line " << number;
  log.replace(at, 4, "2027");
  return log;
}

}  // namespace report::test
