#pragma once

#include <string>

#include "tests/common/usage_listing.h"

namespace fixtures {

// What the program prints for -h and after a rejected command line, for the
// program path `program` as it was invoked.
inline std::string QuorlUsage(const std::string& program) {
  return "Usage of " + program + ":\n" + std::string(kUsageListing);
}

}  // namespace fixtures
