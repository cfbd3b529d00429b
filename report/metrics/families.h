#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "report/prometheus/exposition.h"
#include "report/summary/counts_by.h"

namespace report {

// The follower's families of figures, in the order they are written.
enum class Family : std::uint8_t {
  kLogLines,
  kBadStamps,
  kUnknownCommands,
  kStarts,
  kPortLost,
  kPortBack,
  kPortAway,
  kPolls,
  kRepliesBadCrc,
  kRepliesException,
  kRepliesEcho,
  kSendErrors,
  kDeviceLastAnswer,
  kDeviceUnanswered,
  kConflictActive,
  kConflicts,
  kConflictSeconds,
  kListeningBytes,
  kForeignCommands,
  kReadErrors,
  kLastLine,
};
inline constexpr std::size_t kFamilies = 21;

// A family as the exposition writes it, and the labels each of its series
// carries after bus (the label values of outcome and cause are the keys of
// poll_outcome.h and bad_crc_cause.h).
struct FamilyRow {
  Family family;
  std::string_view name;
  MetricType type;
  std::string_view help;
  std::array<std::string_view, 3> labels;  // in order; those not needed empty
};

// Every family once. A new figure is its row here and the line of figures.cpp
// that reads it from the summary; the manual page's list of figures
// (packaging/man/quorl-report.1.in, checked by the metrics' tests) names it,
// and the follower's test of what it serves must expect it (it fails until it
// does). The alert rules (packaging/prometheus/quorl-alerts.yml) name some.
inline constexpr FamilyRow kMetricFamilies[] = {
    {Family::kLogLines,
     "quorl_log_lines_total",
     MetricType::kCounter,
     "Log lines read, quorl's and others.",
     {"kind"}},
    {Family::kBadStamps,
     "quorl_bad_stamps_total",
     MetricType::kCounter,
     "Lines stamped more than a day ahead of the lines around them, counted at the time of the "
     "line before.",
     {}},
    {Family::kUnknownCommands,
     "quorl_unknown_commands_total",
     MetricType::kCounter,
     "Lines naming a command that is not one of quorl's: damaged or foreign, counted only here.",
     {}},
    {Family::kStarts, "quorl_starts_total", MetricType::kCounter, "Times quorl started.", {}},
    {Family::kPortLost,
     "quorl_port_lost_total",
     MetricType::kCounter,
     "Times the port was lost.",
     {}},
    {Family::kPortBack,
     "quorl_port_back_total",
     MetricType::kCounter,
     "Times the port came back.",
     {}},
    {Family::kPortAway,
     "quorl_port_away",
     MetricType::kGauge,
     "1 while the port is away, else 0.",
     {}},
    {Family::kPolls,
     "quorl_polls_total",
     MetricType::kCounter,
     "Polls by how they ended: a full reply, a short one, none, or not sent.",
     {"device", "command", "outcome"}},
    {Family::kRepliesBadCrc,
     "quorl_replies_bad_crc_total",
     MetricType::kCounter,
     "Replies failing their checksum, by the likely cause.",
     {"device", "command", "cause"}},
    {Family::kRepliesException,
     "quorl_replies_exception_total",
     MetricType::kCounter,
     "Replies with the exception bit of the function code set.",
     {"device", "command"}},
    {Family::kRepliesEcho,
     "quorl_replies_echo_total",
     MetricType::kCounter,
     "Replies that begin with the poll itself: an adapter that echoes.",
     {"device", "command"}},
    {Family::kSendErrors,
     "quorl_send_errors_total",
     MetricType::kCounter,
     "Polls that could not be written.",
     {}},
    {Family::kDeviceLastAnswer,
     "quorl_device_last_answer_timestamp_seconds",
     MetricType::kGauge,
     "When the device last answered, in Unix seconds; absent until it has.",
     {"device"}},
    {Family::kDeviceUnanswered,
     "quorl_device_unanswered_polls",
     MetricType::kGauge,
     "Polls sent in a row that the device has not answered, now.",
     {"device"}},
    {Family::kConflictActive,
     "quorl_conflict_active",
     MetricType::kGauge,
     "1 while another master is on the bus, else 0.",
     {}},
    {Family::kConflicts,
     "quorl_conflicts_total",
     MetricType::kCounter,
     "Times another master was found.",
     {}},
    {Family::kConflictSeconds,
     "quorl_conflict_seconds_total",
     MetricType::kCounter,
     "Seconds of the conflicts that have ended.",
     {}},
    {Family::kListeningBytes,
     "quorl_listening_bytes_total",
     MetricType::kCounter,
     "Bytes read while listening.",
     {}},
    {Family::kForeignCommands,
     "quorl_foreign_commands_total",
     MetricType::kCounter,
     "Listening reads that begin like one of quorl's commands: another master's polls.",
     {}},
    {Family::kReadErrors,
     "quorl_read_errors_total",
     MetricType::kCounter,
     "Failed listening reads (Rf:E: lines).",
     {}},
    {Family::kLastLine,
     "quorl_last_line_timestamp_seconds",
     MetricType::kGauge,
     "When quorl wrote its last line, in Unix seconds.",
     {}},
};
static_assert(std::size(kMetricFamilies) == kFamilies);
static_assert(EachRowInItsPlace(kMetricFamilies, &FamilyRow::family));

}  // namespace report
