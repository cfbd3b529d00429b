/*
 * Fills both readings with Windows' calls, which return zero on success.
 */
#include "support/local_time.h"

namespace support {

bool LibraryTimes(std::time_t t, std::tm& local, std::tm& utc) {
  return localtime_s(&local, &t) == 0 && gmtime_s(&utc, &t) == 0;
}

}  // namespace support
