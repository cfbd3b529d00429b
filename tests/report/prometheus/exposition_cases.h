/*
 * Pairs metric families with the exact exposition text expected for them, as data that a test can
 * loop over. Each case builds its families in memory and spells out the whole output, down to the
 * line feed after the last line, so order, escaping and number format are all compared at once.
 * The table is built anew on each call and shares no state.
 */
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "report/prometheus/exposition.h"

namespace report::test {

// Families and the text they must give, written out by hand from the format's
// rules (not from the writer).
struct ExpositionCase {
  const char* name;
  // Braces nest as family, list of series, then one series as its labels and its value. A series
  // with empty labels, {{}, 3}, is written as the bare name and 3, with no braces.
  std::vector<MetricFamily> families;
  // HELP and TYPE come once for a family, ahead of all its series; a family without series gives
  // neither line, while its neighbours are still written.
  std::string text;
};

// In a label value a backslash, a quote and a line feed are escaped, so C:\logs becomes C:\\logs;
// in help text the quote stays as it is. A byte that cannot be UTF-8, such as a lone \xff, or a
// lead byte cut off at the end, such as \xc3, becomes the three bytes EF BF BD. A hex escape in
// C++ takes in every hex digit after it, so mind what follows one when editing these strings.
inline std::vector<ExpositionCase> ExpositionCases() {
  // Negated below for the other end: the text must be +Inf with its sign, -Inf, and NaN in that
  // spelling, not what printf would give.
  const double inf = std::numeric_limits<double>::infinity();
  // Whole numbers are written out without an exponent, even at 2^53, up to which a double holds
  // every integer exactly; 0.1 must come back as 0.1, not with the digits of its nearest double.
  return {
      {"CounterWithoutLabels",
       {{"quorl_starts_total", MetricType::kCounter, "Times quorl started.", {{{}, 3}}}},
       "# HELP quorl_starts_total Times quorl started.\n"
       "# TYPE quorl_starts_total counter\n"
       "quorl_starts_total 3\n"},
      {"SeriesOfAFamilyTogetherInTheOrderGiven",
       {{"quorl_polls_total",
         MetricType::kCounter,
         "Polls by how they ended.",
         {{{{"bus", "a"}, {"device", "1"}, {"command", "0140"}, {"outcome", "full"}}, 12},
          {{{"bus", "a"}, {"device", "2"}, {"command", "0240"}, {"outcome", "none"}}, 0}}},
        {"quorl_port_away",
         MetricType::kGauge,
         "1 while the port is away.",
         {{{{"bus", "a"}}, 0}}}},
       "# HELP quorl_polls_total Polls by how they ended.\n"
       "# TYPE quorl_polls_total counter\n"
       "quorl_polls_total{bus=\"a\",device=\"1\",command=\"0140\",outcome=\"full\"} 12\n"
       "quorl_polls_total{bus=\"a\",device=\"2\",command=\"0240\",outcome=\"none\"} 0\n"
       "# HELP quorl_port_away 1 while the port is away.\n"
       "# TYPE quorl_port_away gauge\n"
       "quorl_port_away{bus=\"a\"} 0\n"},
      {"LabelValuesEscaped",
       {{"quorl_port_away",
         MetricType::kGauge,
         "Port.",
         {{{{"bus", "C:\\logs\\\"bus\"\nB"}}, 1}, {{{"bus", "站点 1"}}, 0}}}},
       "# HELP quorl_port_away Port.\n"
       "# TYPE quorl_port_away gauge\n"
       "quorl_port_away{bus=\"C:\\\\logs\\\\\\\"bus\\\"\\nB\"} 1\n"
       "quorl_port_away{bus=\"站点 1\"} 0\n"},
      {"HelpEscapesBackslashAndLineFeedButNotQuotes",
       {{"quorl_read_errors_total",
         MetricType::kCounter,
         "\"Rf:E:\" lines\nfrom C:\\quorl",
         {{{}, 1}}}},
       "# HELP quorl_read_errors_total \"Rf:E:\" lines\\nfrom C:\\\\quorl\n"
       "# TYPE quorl_read_errors_total counter\n"
       "quorl_read_errors_total 1\n"},
      {"BytesThatAreNotUtf8BecomeReplacementCharacters",
       {{"quorl_port_away", MetricType::kGauge, "Port\xff.", {{{{"bus", "a\xc3"}}, 1}}}},
       "# HELP quorl_port_away Port\xEF\xBF\xBD.\n"
       "# TYPE quorl_port_away gauge\n"
       "quorl_port_away{bus=\"a\xEF\xBF\xBD\"} 1\n"},
      {"NumbersAsPrometheusReadsThem",
       {{"quorl_figure",
         MetricType::kGauge,
         "Values.",
         {{{{"v", "int"}}, 1765843200},
          {{{"v", "2^53"}}, 9007199254740992.0},
          {{{"v", "fraction"}}, 0.1},
          {{{"v", "negative"}}, -2.5},
          {{{"v", "zero"}}, 0},
          {{{"v", "nan"}}, std::numeric_limits<double>::quiet_NaN()},
          {{{"v", "inf"}}, inf},
          {{{"v", "-inf"}}, -inf}}}},
       "# HELP quorl_figure Values.\n"
       "# TYPE quorl_figure gauge\n"
       "quorl_figure{v=\"int\"} 1765843200\n"
       "quorl_figure{v=\"2^53\"} 9007199254740992\n"
       "quorl_figure{v=\"fraction\"} 0.1\n"
       "quorl_figure{v=\"negative\"} -2.5\n"
       "quorl_figure{v=\"zero\"} 0\n"
       "quorl_figure{v=\"nan\"} NaN\n"
       "quorl_figure{v=\"inf\"} +Inf\n"
       "quorl_figure{v=\"-inf\"} -Inf\n"},
      {"FamilyWithoutSeriesLeftOut",
       {{"quorl_conflict_active", MetricType::kGauge, "Conflict.", {{{}, 0}}},
        {"quorl_device_last_answer_timestamp_seconds", MetricType::kGauge, "Last answer.", {}},
        {"quorl_conflicts_total", MetricType::kCounter, "Conflicts.", {{{}, 2}}}},
       "# HELP quorl_conflict_active Conflict.\n"
       "# TYPE quorl_conflict_active gauge\n"
       "quorl_conflict_active 0\n"
       "# HELP quorl_conflicts_total Conflicts.\n"
       "# TYPE quorl_conflicts_total counter\n"
       "quorl_conflicts_total 2\n"},
  };
}

}  // namespace report::test
