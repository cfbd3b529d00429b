#include "support/log.h"

#include <chrono>

#include "support/time_text.h"

namespace support {

LineLogger::LineLogger(Sink sink) : sink_(std::move(sink)) {}

void LineLogger::Write(std::string_view message) {
  std::string line = LogStamp(std::chrono::system_clock::now());
  line += ' ';
  line += message;
  if (line.back() != '\n')
    line += '\n';
  std::lock_guard lock(mutex_);
  if (sink_)
    sink_(line);
}

LineLogger::Sink LineLogger::SwapSink(Sink sink) {
  std::lock_guard lock(mutex_);
  std::swap(sink, sink_);
  return sink;
}

LineLogger& ProcessLogger() {
  // Never destroyed: worker threads may still log while the process exits.
  static LineLogger* const logger = new LineLogger(WriteStderrLine);
  return *logger;
}

}  // namespace support
