#pragma once

#include <optional>

#include "report/command_line.h"
#include "report/program_streams.h"
#include "report/summary/summary.h"

namespace report {

// How a follow ended.
struct FollowEnd {
  // The summary of all that was read; nothing when following could not
  // start (said on standard error).
  std::optional<Summary> summary;
  // Whether standard output takes the summary: it is not a terminal, and the
  // status lines could still be written to it.
  bool print = false;
  bool failed = false;  // the log could not be read or the status lines written (said)
};

// `quorl-report --follow`: reads the log named (standard input for none or
// "-") to its end, then as it grows, showing the figures as they change,
// until a stop request or the end of standard input.
FollowEnd RunFollow(const ReportOptions& options, const ProgramStreams& streams);

}  // namespace report
