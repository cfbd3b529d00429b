#include <windows.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "quorl/thread_trace.h"
#include "support/log.h"

namespace quorl {

// Return addresses only: symbol names would need the debug-help library and
// the program's symbol files, which a bus machine rarely has.
void WriteThreadTrace() {
  constexpr unsigned long kMaxFrames = 62;  // the limit of older Windows versions
  void* frames[kMaxFrames];
  const unsigned short count = ::RtlCaptureStackBackTrace(0, kMaxFrames, frames, nullptr);
  std::string text;
  for (unsigned short i = 0; i < count; ++i) {
    text += fmt::format("  0x{:x}\n", reinterpret_cast<std::uintptr_t>(frames[i]));
  }
  support::WriteStderrLine(text);
}

}  // namespace quorl
