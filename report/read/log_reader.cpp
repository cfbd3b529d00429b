/*
 * Pumps a stdio stream through a LogReader, one buffer at a time.
 */
#include "report/read/log_reader.h"

#include <cerrno>

#include "support/errno_text.h"

namespace report {

support::Error ReadLog(std::FILE* in, LineSink& sink, std::span<char> buffer, Progress* progress) {
  LogReader reader(sink);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    reader.Feed(std::string_view(buffer.data(), n));
    if (progress)
      progress->Advance(n);
    // A short count means end of file or an error. An empty buffer could never give one, so the
    // loop would not end.
    if (n < buffer.size()) {
      reader.Finish();
      if (std::ferror(in))
        return support::Error(support::ErrnoText(errno));
      return {};
    }
  }
}

}  // namespace report
