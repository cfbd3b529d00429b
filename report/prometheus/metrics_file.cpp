/*
 * Builds the temporary name and refusal error that both platforms' writers share.
 */
#include "report/prometheus/metrics_file.h"

#include <fmt/format.h>

namespace report {

std::string MetricsTemporaryPattern(const std::string& path) {
  // The six X must stay last: mkostemp and CreateUnique overwrite the final six characters.
  return path + ".tmp-XXXXXX";
}

support::Error MetricsFileOccupied(const std::string& path, std::string_view occupant) {
  return support::Error(fmt::format(
      "cannot write the metrics file {}: {} is there, and only a regular file is replaced", path,
      occupant));
}

}  // namespace report
