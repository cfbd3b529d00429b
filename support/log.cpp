#include "support/log.h"
// Placeholder: the real logger lands next.
namespace support {
LineLogger::LineLogger(Sink sink) : sink_(std::move(sink)) {}
void LineLogger::Write(std::string_view m) { std::lock_guard l(mutex_); if (sink_) sink_(m); }
LineLogger::Sink LineLogger::SwapSink(Sink s) { std::lock_guard l(mutex_); std::swap(s, sink_); return s; }
LineLogger& ProcessLogger() { static LineLogger logger(WriteStderrLine); return logger; }
}  // namespace support
