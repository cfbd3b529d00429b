// The exposition text, case by case against texts written out by hand.
#include <gtest/gtest.h>

#include "report/prometheus/exposition.h"
#include "tests/report/prometheus/exposition_cases.h"

namespace report::test {
namespace {

TEST(ExpositionText, WritesEachCaseAsTheFormatWants) {
  for (const ExpositionCase& c : ExpositionCases()) {
    const std::string text = ExpositionText(c.families);
    EXPECT_EQ(text, c.text) << c.name;
    ASSERT_FALSE(text.empty()) << c.name;
    EXPECT_EQ(text.back(), '\n') << c.name;
  }
}

TEST(ExpositionText, NothingToWriteIsAnEmptyText) {
  EXPECT_EQ(ExpositionText({}), "");
  const std::vector<MetricFamily> unknownYet{
      {"quorl_device_last_answer_timestamp_seconds", MetricType::kGauge, "Last answer.", {}}};
  EXPECT_EQ(ExpositionText(unknownYet), "");
}

}  // namespace
}  // namespace report::test
