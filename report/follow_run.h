#pragma once

#include "report/command_line.h"
#include "report/run_report.h"

namespace report {

// `quorl-report --follow`: reads the log named (standard input for none or
// "-") to its end, then as it grows, showing the figures as they change. Ends
// on a stop request or at the end of standard input with the summary (when
// standard output is not a terminal) and the page of -o. Returns the exit
// status: 0, or 1 when the log could not be read or the page not written.
int RunFollow(const ReportOptions& options, const ProgramStreams& streams);

}  // namespace report
