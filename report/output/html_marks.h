#pragma once

#include <array>
#include <cstddef>

#include "report/summary/bad_crc_cause.h"
#include "report/summary/page_mark.h"
#include "report/summary/poll_outcome.h"

namespace report {

// The marks of the page's timeline. The page's style and legend and the
// timeline's drawing all take them from here; those of the outcomes and the
// causes come from their tables.

// The marks of each row of `names`, in its order.
template <class Row, std::size_t N>
constexpr std::array<PageMark, N> MarksOf(const Row (&names)[N]) {
  std::array<PageMark, N> marks{};
  for (std::size_t i = 0; i < N; ++i)
    marks[i] = names[i].mark;
  return marks;
}

// A device lane's share of each way a poll ended, indexed by PollOutcome.
inline constexpr std::array<PageMark, kPollOutcomes> kOutcomeMarks = MarksOf(kPollOutcomeNames);
inline constexpr PageMark kConflictMark{"conflict", "#8a4fd0", "conflict"};
inline constexpr PageMark kAwayMark{"away", "#555b66", "port away"};
inline constexpr PageMark kReadErrorMark{"error", "#d23b3b", ""};
inline constexpr PageMark kListenMark{"listen", "#3b7dd8", "listening bytes"};
// Replies that failed their checksum, a strip along the top of a device's
// lane, indexed by BadCrcCause.
inline constexpr std::array<PageMark, kBadCrcCauses> kBadReplyMarks = MarksOf(kBadCrcCauseNames);

// In the order of the legend: the outcomes, the bad replies, then the lanes below.
inline constexpr std::array<PageMark, kPollOutcomes + kBadCrcCauses + 4> kAllMarks = [] {
  std::array<PageMark, kPollOutcomes + kBadCrcCauses + 4> all{};
  std::size_t i = 0;
  for (const PageMark& mark : kOutcomeMarks)
    all[i++] = mark;
  for (const PageMark& mark : kBadReplyMarks)
    all[i++] = mark;
  for (const PageMark& mark : {kConflictMark, kAwayMark, kReadErrorMark, kListenMark})
    all[i++] = mark;
  return all;
}();

// Each mark's class is its own: the page's style colours by class.
constexpr bool ClassesDiffer(const std::array<PageMark, kAllMarks.size()>& marks) {
  for (std::size_t i = 0; i < marks.size(); ++i)
    for (std::size_t j = i + 1; j < marks.size(); ++j)
      if (marks[i].cls == marks[j].cls)
        return false;
  return true;
}
static_assert(ClassesDiffer(kAllMarks));

}  // namespace report
