/*
 * Fills both readings with POSIX's reentrant calls; either failing gives false.
 */
#include "support/local_time.h"

namespace support {

bool LibraryTimes(std::time_t t, std::tm& local, std::tm& utc) {
  return localtime_r(&t, &local) != nullptr && gmtime_r(&t, &utc) != nullptr;
}

}  // namespace support
