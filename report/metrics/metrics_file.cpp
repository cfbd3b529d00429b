/*
 * Derives the temporary name that a metrics file is written under first.
 */
#include "report/metrics/metrics_file.h"

namespace report {

std::string MetricsTemporaryPath(const std::string& path) {
  return path + ".tmp";
}

}  // namespace report
