#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "report/summary/counts_by.h"
#include "report/summary/page_mark.h"

namespace report {

// The ways a poll can end. A new one is a value here, its row in
// kPollOutcomeNames and the rule that decides it (summary_builder.cpp); every
// output names it from the row.
enum class PollOutcome : std::uint8_t {
  kFull,
  kShort,
  kNone,
  kUnsent,
  kCount,  // not an outcome: how many there are, so a new outcome goes above
};
inline constexpr std::size_t kPollOutcomes = static_cast<std::size_t>(PollOutcome::kCount);

using OutcomeCounts = CountsBy<PollOutcome, kPollOutcomes>;

// What every output calls a way a poll ended.
struct PollOutcomeName {
  PollOutcome outcome;
  // The JSON's field and the metrics' label value (outcome="none").
  std::string_view key;
  // The page's column and the timeline's title ("no reply").
  std::string_view words;
  // The text summary's line of replies ("2 none, 0 polls not sent").
  std::string_view textWords;
  // The device lanes of the page's timeline, and its legend.
  PageMark mark;
  // Where the JSON lists it among the outcomes: scripts read it by name, and
  // its order stays as it was first written.
  std::size_t jsonPlace;
};

// Each outcome once, in its order, which is that of the page, the timeline,
// the text and the metrics. The manual page names the keys (JSON and the
// metrics' outcome label), and so does the README's table of the JSON.
inline constexpr PollOutcomeName kPollOutcomeNames[] = {
    {PollOutcome::kFull, "full", "full", "full", {"full", "#2e9e4f", "full reply"}, 0},
    {PollOutcome::kShort, "short", "short", "short", {"short", "#e0a020", "short reply"}, 1},
    {PollOutcome::kNone, "none", "no reply", "none", {"none", "#d23b3b", "no reply"}, 3},
    {PollOutcome::kUnsent,
     "unsent",
     "not sent",
     "polls not sent",
     {"unsent", "#9aa0aa", "not sent"},
     2},
};
static_assert(std::size(kPollOutcomeNames) == kPollOutcomes);
static_assert(EachRowInItsPlace(kPollOutcomeNames, &PollOutcomeName::outcome));
static_assert(EachPlaceOnce(kPollOutcomeNames, &PollOutcomeName::jsonPlace));

constexpr const PollOutcomeName& NameOf(PollOutcome outcome) {
  return kPollOutcomeNames[static_cast<std::size_t>(outcome)];
}

// An answer is any reply bytes to a poll that was sent: full or short, whether
// they check or not (bad replies are also counted apart). The page, the board,
// the JSON and the status line all count answers by this.
constexpr bool IsAnswer(PollOutcome outcome) {
  return outcome == PollOutcome::kFull || outcome == PollOutcome::kShort;
}

// Of counts by outcome: the polls answered, and those sent (all but the unsent).
inline std::int64_t Answered(const OutcomeCounts& counts) {
  return counts[PollOutcome::kFull] + counts[PollOutcome::kShort];
}
inline std::int64_t Sent(const OutcomeCounts& counts) {
  return Answered(counts) + counts[PollOutcome::kNone];
}

}  // namespace report
