#pragma once

#include <unistd.h>

#include "support/owned.h"

namespace support {

struct FdTraits {
  using Value = int;
  static constexpr int kNone = -1;
  static bool IsHandle(int fd) { return fd >= 0; }
  static bool Close(int fd) { return ::close(fd) == 0; }
};

// An open file descriptor, closed when this goes.
using OwnedFd = Owned<FdTraits>;

}  // namespace support
