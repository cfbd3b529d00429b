// The soak's figures check: the follower's closing summary against the
// one-shot report's, its lists over what a follower keeps.
#include "bench/soak/figures_check.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "report/summary/summary.h"

namespace {

// Holds plain numbers, a list of events and a list nested in a device, so that differences can be
// placed at each of these depths.
constexpr const char* kSummary =
    R"({"lines": 120, "polls": 10, "conflicts": [{"start": "a", "end": "b"}],
        "devices": [{"address": 1, "outages": []}]})";

// Adds one copytruncate to each run: its 3 whole lines and the cut one make the "4 lines (1 of
// them cut)" of the figures.
soak::FollowerFigures Figures(const std::string& follower, const std::string& oneShot) {
  return soak::FollowerFigures{follower, oneShot, oneShot, {{5000, 4900, 3, true}}};
}

TEST(SoakFiguresCheck, TheSameSummaryAgrees) {
  const soak::CheckRow row = soak::CheckFigures(Figures(kSummary, kSummary));
  EXPECT_TRUE(row.Passed()) << row.faults.front();
  EXPECT_NE(row.figures.find("1 copytruncates cost the follower 4 lines (1 of them cut)"),
            std::string::npos)
      << row.figures;
}

TEST(SoakFiguresCheck, EachFigureThatDiffersIsNamed) {
  auto follower = nlohmann::json::parse(kSummary);
  follower["polls"] = 9;
  follower["conflicts"][0]["end"] = nullptr;
  const soak::CheckRow row = soak::CheckFigures(Figures(follower.dump(), kSummary));
  ASSERT_EQ(row.faults.size(), 2u) << row.figures;
  // The faults name their place by JSON pointer. The conflict comes first although `polls` was
  // changed first, because nlohmann::json keeps object keys sorted.
  EXPECT_EQ(row.faults[0], "/conflicts/0/end: the one-shot report has \"b\", the follower null");
  EXPECT_EQ(row.faults[1], "/polls: the one-shot report has 10, the follower 9");
}

// A follower keeps the latest events of each list and counts them all: the
// one-shot report's longer lists are compared over their latest.
TEST(SoakFiguresCheck, ListsAreComparedOverWhatAFollowerKeeps) {
  auto whole = nlohmann::json::parse(kSummary);
  for (std::size_t i = 0; i < report::kKeptEvents + 5; ++i)
    whole["devices"][0]["outages"].push_back({{"from", std::to_string(i)}});
  // A copy of its own, so erasing from `kept` leaves the one-shot report's list whole.
  auto kept = whole;
  auto& outages = kept["devices"][0]["outages"];
  // Dropping the 5 oldest of kKeptEvents + 5 leaves exactly the latest kKeptEvents, as a follower
  // would have them.
  outages.erase(outages.begin(), outages.begin() + 5);
  EXPECT_TRUE(soak::CheckFigures(Figures(kept.dump(), whole.dump())).Passed());
  // One event fewer than a follower keeps is a real difference, so the same comparison now has to
  // fail.
  outages.erase(outages.begin());
  EXPECT_FALSE(soak::CheckFigures(Figures(kept.dump(), whole.dump())).Passed());
}

TEST(SoakFiguresCheck, ASummaryThatIsNoJsonFails) {
  const soak::CheckRow row = soak::CheckFigures(Figures("", kSummary));
  ASSERT_FALSE(row.Passed());
  // The one-shot summary is valid here, so the fault has to name the follower's side.
  EXPECT_NE(row.faults.front().find("the follower's is not"), std::string::npos)
      << row.faults.front();
}

}  // namespace
