// Every output of the report as recorded: the one-shot text, JSON and page,
// and the follower's closing JSON, page and metrics file, for every fixture log and
// for a generated log of a fixed size, in one fixed time zone. A change of any
// byte of them fails here; its size and FNV-1a hash are kept in
// recorded_outputs.txt. An output changed on purpose is recorded again with
// QUORL_RECORD_OUTPUTS=1 (the file is rewritten: review its diff), and
// QUORL_OUTPUTS_DIR=FOLDER writes every output there, to compare two builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/report/log_generator.h"
#include "report_run.h"
#include "tests/common/env.h"

namespace report {
namespace {

using test::Fixture;
using test::RunProgram;

constexpr const char* kFixtures[] = {"collision_demo.log",  "conflicts_restart.log",
                                     "late_replies.log",    "port_away_back.log",
                                     "shift_and_noise.log", "silent_short.log"};
// A busy, troubled bus: conflicts, outages, the port lost, failed reads and a
// restart; long enough that both the one-shot and the follower's timelines
// coarsen.
constexpr std::size_t kGeneratedBytes = 4'000'000;
constexpr const char* kGeneratedName = "generated.log";
// No summer time: every C library reads it alike.
constexpr const char* kZone = "EST5";

// 64-bit FNV-1a: a change of any byte changes it.
std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

std::string Sum(const std::string& bytes) {
  return fmt::format("{} {:016x}", bytes.size(), Fnv1a(bytes));
}

// "<log> <output>" to "<bytes> <hash>".
using Sums = std::map<std::string, std::string>;

Sums ReadSums() {
  Sums sums;
  std::istringstream lines(test::ReadFile(REPORT_RECORDED_OUTPUTS));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string log, output, size, hash;
    if (!line.starts_with("#") && fields >> log >> output >> size >> hash)
      sums[log + " " + output] = size + " " + hash;
  }
  return sums;
}

void WriteSums(const Sums& sums) {
  std::ofstream out(REPORT_RECORDED_OUTPUTS, std::ios::binary);
  out << "# <log> <output> <bytes> <FNV-1a 64>: tests/report/recorded_outputs_test.cpp\n";
  for (const auto& [what, sum] : sums)
    out << what << " " << sum << "\n";
}

// The JSON at the end of a follower's standard output. Before it come as
// many status lines as its reads happened to catch up with the input, which
// timing decides (a thread reads standard input on Windows): each must be one.
std::string ClosingJson(const std::string& out) {
  std::size_t json = 0;
  while (json < out.size() && out[json] != '{') {
    const std::size_t end = out.find('\n', json);
    const std::string line = out.substr(json, end - json);
    EXPECT_NE(line.find(" lines "), std::string::npos) << "not a status line: " << line;
    EXPECT_NE(line.find(" polls "), std::string::npos) << "not a status line: " << line;
    json = end == std::string::npos ? out.size() : end + 1;
  }
  return out.substr(json);
}

class RecordedOutputsTest : public testing::Test {
 protected:
  // Every output of the log at `path`, by its name.
  std::map<std::string, std::string> OutputsOf(const std::string& path) const {
    std::map<std::string, std::string> outputs;
    const test::RunResult text = RunProgram({path});
    EXPECT_EQ(text.status, 0) << text.err;
    outputs["text"] = text.out;
    const test::RunResult json = RunProgram({"--json", path});
    EXPECT_EQ(json.status, 0) << json.err;
    outputs["json"] = json.out;
    const std::string page = folder_.Path("page.html");
    const test::RunResult paged = RunProgram({"-o", page, path});
    EXPECT_EQ(paged.status, 0) << paged.err;
    EXPECT_EQ(paged.out, text.out);
    outputs["page"] = test::ReadFile(page);
    const std::string metrics = folder_.Path("figures.prom");
    const std::string followPage = folder_.Path("follow.html");
    const test::RunResult followed =
        RunProgram({"--follow", "--json", "-o", followPage, "--metrics-file", metrics, "--bus",
                    "recorded", "-"},
                   test::ReadFile(path));
    EXPECT_EQ(followed.status, 0) << followed.err;
    outputs["follow-json"] = ClosingJson(followed.out);
    outputs["follow-metrics"] = test::ReadFile(metrics);
    // The follower's timeline is coarser.
    outputs["follow-page"] = test::ReadFile(followPage);
    return outputs;
  }

  // Compares the outputs of `log` (read from `path`) with the recorded ones.
  void Check(const std::string& log, const std::string& path) {
    const std::optional<std::string> dump = fixtures::GetEnv("QUORL_OUTPUTS_DIR");
    for (const auto& [output, bytes] : OutputsOf(path)) {
      const std::string what = log + " " + output;
      if (dump)
        fixtures::WriteFile(*dump + "/" + log + "." + output, bytes);
      if (recording_)
        sums_[what] = Sum(bytes);
      else
        EXPECT_EQ(Sum(bytes), sums_[what]) << what << " is not as recorded";
    }
  }

  void Finish() {
    if (recording_)
      WriteSums(sums_);
  }

  test::ScratchFolder folder_;

 private:
  fixtures::ScopedZone zone_{kZone};
  bool recording_ = fixtures::GetEnv("QUORL_RECORD_OUTPUTS").has_value();
  Sums sums_ = recording_ ? Sums{} : ReadSums();
};

TEST_F(RecordedOutputsTest, EveryOutputOfEveryLogIsAsRecorded) {
  for (const char* fixture : kFixtures)
    Check(fixture, Fixture(fixture));
  LogGenerator generator(/*troubled=*/true);
  std::string log;
  while (log.size() < kGeneratedBytes)
    generator.Next(&log);
  Check(kGeneratedName, folder_.Write(kGeneratedName, log));
  Finish();
}

}  // namespace
}  // namespace report
