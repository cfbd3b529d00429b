#include <unistd.h>

#include <cerrno>

#include "support/log.h"

namespace support {

void WriteStderrLine(std::string_view line) {
  // One write per line; a pipe may still take it in parts, so go on until done.
  while (!line.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace support
