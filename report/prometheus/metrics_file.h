#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace report {

// Replaces the file at `path` with `text` so that a reader (node_exporter's
// or windows_exporter's textfile collector) sees the old file or the new one,
// never a part. The text goes to a new file of a unique name beside `path`
// (MetricsTemporaryPattern), made afresh so that nothing already there is
// followed or reused, readable by all whatever the umask (the collector runs
// as another user); that file is then renamed over `path`. Only a regular
// file at `path` is replaced: a symbolic link (a reparse point on Windows), a
// device, a FIFO, a socket or a folder there is an error, whoever runs the
// program, so that it never replaces what is not its file. On failure the
// new file is removed and `path` is left as it was. On Windows the replacing
// fails while a reader holds the file open without sharing its deletion; the
// next write, a second later, tries again.
support::Error WriteMetricsFile(const std::string& path, std::string_view text);

// `path` followed by ".tmp-XXXXXX", whose X each platform makes unique: in
// the same folder, so that the rename stays on one file system, and not
// ending in ".prom", so that the collectors skip it.
std::string MetricsTemporaryPattern(const std::string& path);

// The error for `path` when `occupant` ("a FIFO") is there instead of a
// regular file.
support::Error MetricsFileOccupied(const std::string& path, std::string_view occupant);

}  // namespace report
