#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace report {

// Replaces the file at `path` with `text` so that a reader (node_exporter's
// or windows_exporter's textfile collector) sees the old file or the new one,
// never a part: the text goes to MetricsTemporaryPath(path) in the same
// folder, which is then renamed over `path`. On failure the temporary file is
// removed and `path` is left as it was. On Windows the replacing fails while a
// reader holds the file open without sharing its deletion; the next write,
// a second later, tries again.
support::Error WriteMetricsFile(const std::string& path, std::string_view text);

// `path` with ".tmp" added: in the same folder, so that the rename stays on
// one file system, and not ending in ".prom", so that the collectors skip it.
std::string MetricsTemporaryPath(const std::string& path);

}  // namespace report
