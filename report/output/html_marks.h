#pragma once

#include <array>
#include <string_view>

#include "report/summary/timeline.h"

namespace report {

// A kind of mark on the page's timeline: the class it is drawn with, its
// colour, and what the legend calls it (nothing: not in the legend). The
// page's style and legend and the timeline's drawing all take them from here.
struct HtmlMark {
  std::string_view cls;
  std::string_view colour;
  std::string_view legend;
};

// A device lane's share of each way a poll ended, indexed by PollOutcome.
inline constexpr std::array<HtmlMark, kPollOutcomes> kOutcomeMarks{{
    {"full", "#2e9e4f", "full reply"},
    {"short", "#e0a020", "short reply"},
    {"none", "#d23b3b", "no reply"},
    {"unsent", "#9aa0aa", "not sent"},
}};
inline constexpr HtmlMark kConflictMark{"conflict", "#8a4fd0", "conflict"};
inline constexpr HtmlMark kAwayMark{"away", "#555b66", "port away"};
inline constexpr HtmlMark kReadErrorMark{"error", "#d23b3b", ""};
inline constexpr HtmlMark kListenMark{"listen", "#3b7dd8", "listening bytes"};
// Replies that failed their checksum, a strip along the top of a device's
// lane, indexed by BadCrcCause.
inline constexpr std::array<HtmlMark, kBadCrcCauses> kBadReplyMarks{{
    {"bad-shifted", "#0b8793", "bad reply: shifted"},
    {"bad-collision", "#4b1d8c", "bad reply: collision"},
    {"bad-noise", "#1d2330", "bad reply: noise"},
}};

// In the order of the legend.
inline constexpr std::array<HtmlMark, kPollOutcomes + 4 + kBadCrcCauses> kAllMarks{
    kOutcomeMarks[0],  kOutcomeMarks[1],  kOutcomeMarks[2],  kOutcomeMarks[3],
    kBadReplyMarks[0], kBadReplyMarks[1], kBadReplyMarks[2], kConflictMark,
    kAwayMark,         kReadErrorMark,    kListenMark,
};

}  // namespace report
