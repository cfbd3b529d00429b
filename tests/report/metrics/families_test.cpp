// The list of the follower's families against what is written and what is
// said of it: every family written in the list's order with its type and
// help, each series with the labels its family lists, and the manual page
// naming every family, label and label value, and no family that is not one.
#include "report/metrics/families.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "report/metrics/figures.h"
#include "report/summary/bad_crc_cause.h"
#include "report/summary/poll_outcome.h"
#include "report/summary/summary_builder.h"
#include "tests/common/file_text.h"
#include "tests/report/poll_lines.h"

namespace report {
namespace {

// A log in which every family has series: answers, a bad reply, a last line.
Summary EveryFigureKnown() {
  return test::Summarize(
      test::Join({test::Poll("10:00:00", 1, test::kFull1),
                  test::Poll("10:00:02", 1, test::kFull1BadCrc), test::Poll("10:00:04", 2)}));
}

TEST(MetricFamiliesTest, EachIsWrittenAsListedWithTheLabelsItLists) {
  const std::vector<MetricFamily> written = MetricFigures("east").Families(EveryFigureKnown());
  ASSERT_EQ(written.size(), kFamilies);
  for (std::size_t i = 0; i < kFamilies; ++i) {
    const FamilyRow& row = kMetricFamilies[i];
    const MetricFamily& family = written[i];
    SCOPED_TRACE(family.name);
    EXPECT_EQ(family.name, row.name);
    EXPECT_EQ(family.type, row.type);
    EXPECT_EQ(family.help, row.help);
    EXPECT_EQ(family.name.ends_with("_total"), row.type == MetricType::kCounter);
    ASSERT_FALSE(family.series.empty());
    std::vector<std::string> listed{"bus"};
    for (const std::string_view label : row.labels)
      if (!label.empty())
        listed.emplace_back(label);
    for (const MetricSeries& series : family.series) {
      std::vector<std::string> names;
      for (const MetricLabel& label : series.labels)
        names.push_back(label.name);
      EXPECT_EQ(names, listed);
    }
  }
}

// The part of the manual page that lists the figures.
std::string FiguresParagraph() {
  const std::string page = fixtures::ReadFile(REPORT_MAN_PAGE);
  const std::size_t from = page.find("Every series is labelled");
  const std::size_t to = page.find(".SH JSON", from);
  EXPECT_NE(from, std::string::npos) << REPORT_MAN_PAGE;
  EXPECT_NE(to, std::string::npos) << REPORT_MAN_PAGE;
  return from == std::string::npos || to == std::string::npos ? "" : page.substr(from, to - from);
}

TEST(MetricFamiliesTest, TheManualPageNamesEveryFamilyAndNoOther) {
  const std::string paragraph = FiguresParagraph();
  std::set<std::string> listed;
  for (const FamilyRow& row : kMetricFamilies) {
    listed.emplace(row.name);
    EXPECT_TRUE(std::regex_search(paragraph, std::regex("\\b" + std::string(row.name) + "\\b")))
        << row.name;
    for (const std::string_view label : row.labels)
      if (!label.empty()) {
        EXPECT_NE(paragraph.find(" " + std::string(label) + " "), std::string::npos)
            << row.name << " " << label;
      }
  }
  const std::regex family("quorl_[a-z_]+");
  for (auto it = std::sregex_iterator(paragraph.begin(), paragraph.end(), family);
       it != std::sregex_iterator(); ++it)
    EXPECT_TRUE(listed.contains(it->str())) << it->str() << " is no family the follower writes";
  for (const PollOutcomeName& name : kPollOutcomeNames)
    EXPECT_NE(paragraph.find(" " + std::string(name.key) + " "), std::string::npos) << name.key;
  for (const BadCrcCauseName& name : kBadCrcCauseNames)
    EXPECT_NE(paragraph.find(" " + std::string(name.key) + " "), std::string::npos) << name.key;
}

}  // namespace
}  // namespace report
