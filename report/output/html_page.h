#pragma once

#include <string>

#include "report/summary/summary.h"

namespace report {

// The report as one self-contained HTML page: inline CSS and SVG and a few
// lines of script, nothing fetched.
std::string HtmlPage(const Summary& summary);

}  // namespace report
