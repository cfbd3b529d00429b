#pragma once

#include "report/summary.h"
#include "report/summary_builder.h"

namespace report {

// The summary of what has been read so far: the polls closed so far, and
// what is still under way (a conflict, the port away, a silence, a burst of
// failed reads) as the end of the log would end it; the builder reads on
// unchanged. A poll still open is counted once it closes, so a figure shown
// never goes back.
Summary FiguresSoFar(const SummaryBuilder& builder);

}  // namespace report
