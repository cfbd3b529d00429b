#pragma once

#include <string>

#include "report/output/timeline_view.h"

namespace report {

// The timeline as an inline SVG: a lane per device (each column split into
// full, short, no reply and not sent), then the conflicts, the port away and
// the listening traffic; a line at each start. Every mark has a title with
// its time and figures.
std::string TimelineSvg(const TimelineView& view);

}  // namespace report
