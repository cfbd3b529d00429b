#pragma once

#include "report/summary.h"
#include "report/summary_builder.h"

namespace report {

// The summary of what has been read so far, with what is still under way
// ended as the end of the log would end it; the builder reads on unchanged.
Summary FiguresSoFar(const SummaryBuilder& builder);

}  // namespace report
