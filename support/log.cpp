#include "support/log.h"

#include <chrono>

#include "support/time_text.h"

namespace support {

LineLogger::LineLogger(Sink sink, Now now) : now_(std::move(now)), sink_(std::move(sink)) {}

void LineLogger::Write(std::string_view message) {
  const auto now = now_();
  const auto second = std::chrono::floor<std::chrono::seconds>(now);
  std::lock_guard lock(mutex_);
  // Any other second, earlier ones included: the wall clock may be set back.
  if (second != stamp_.second) {
    stamp_.text = LogStamp(now);
    stamp_.second = second;
  }
  line_.assign(stamp_.text);
  line_ += ' ';
  line_ += message;
  if (line_.back() != '\n')
    line_ += '\n';
  if (sink_)
    sink_(line_);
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
