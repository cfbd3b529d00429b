// The exposition text read by Prometheus's own checker, promtool, which reads
// it on standard input as a scrape would and lints it.
#include <gtest/gtest.h>

#include <string>

#include "report/prometheus/exposition.h"
#include "tests/common/temp_dir.h"
#include "tests/report/prometheus/exposition_cases.h"
#include "tests/report/prometheus/promtool.h"

namespace report::test {
namespace {

using Verdict = fixtures::PromtoolVerdict;

Verdict PromtoolCheckMetrics(const fixtures::TempDir& folder, const std::string& text) {
  return fixtures::PromtoolCheckMetrics(folder.str(), text);
}

class Promtool : public testing::Test {
 protected:
  // An empty text is a valid one: anything else here means no promtool.
  void SetUp() override {
    const Verdict verdict = PromtoolCheckMetrics(folder_, "");
    ASSERT_EQ(verdict.status, 0) << "promtool cannot be run (scripts/deps.sh test installs it): "
                                 << verdict.output;
  }
  fixtures::TempDir folder_;
};

TEST_F(Promtool, AcceptsEveryCase) {
  for (const ExpositionCase& c : ExpositionCases()) {
    const Verdict verdict = PromtoolCheckMetrics(folder_, ExpositionText(c.families));
    EXPECT_EQ(verdict.status, 0) << c.name << ": " << verdict.output;
  }
}

// The checker itself refuses what the writer must never make, so its
// acceptance above means something.
TEST_F(Promtool, RefusesWhatTheWriterAvoids) {
  const struct {
    const char* name;
    std::string text;
  } faults[] = {
      {"quote not escaped", "quorl_port_away{bus=\"a\"b\"} 1\n"},
      {"line feed not escaped", "quorl_port_away{bus=\"a\nb\"} 1\n"},
      {"bytes not UTF-8", "quorl_port_away{bus=\"a\xff\"} 1\n"},
      {"no line feed at the end", "quorl_port_away 1"},
      {"counter without _total",
       "# HELP quorl_starts x\n# TYPE quorl_starts counter\nquorl_starts 1\n"},
  };
  for (const auto& fault : faults) {
    const Verdict verdict = PromtoolCheckMetrics(folder_, fault.text);
    // 1: the text cannot be read; 3: it reads, but breaks a naming rule.
    EXPECT_TRUE(verdict.status == 1 || verdict.status == 3) << fault.name << ": " << verdict.output;
  }
}

}  // namespace
}  // namespace report::test
