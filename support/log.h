#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/format.h"

namespace support {

// The process line logger: "YYYY/MM/DD HH:MM:SS message\n", each line handed
// to the sink whole, under one lock, so lines of different threads never
// interleave. The sink is standard error unless a test swaps it.
class LineLogger {
 public:
  // Receives one complete line, line break included.
  using Sink = std::function<void(std::string_view line)>;
  using Now = std::function<std::chrono::system_clock::time_point()>;

  // `now` reads the wall clock for each line's stamp.
  explicit LineLogger(Sink sink, Now now = &std::chrono::system_clock::now);

  // Writes one line; the line break is added only when `message` lacks one.
  void Write(std::string_view message);

  // Replaces the sink and returns the previous one (tests capture output this way).
  Sink SwapSink(Sink sink);

 private:
  // The stamp of the last second a line was written in: a flood of lines
  // formats it once a second, not once a line.
  struct Stamp {
    std::optional<std::chrono::sys_seconds> second;
    std::string text;
  };

  const Now now_;
  std::mutex mutex_;
  Sink sink_;
  Stamp stamp_;       // under mutex_
  std::string line_;  // under mutex_, kept so that its storage is reused
};

// The one logger of the process, writing to standard error.
LineLogger& ProcessLogger();

// Writes `line` to standard error in one write (a platform's own file).
void WriteStderrLine(std::string_view line);

// A line of operands joined by one space.
template <class... Args>
void Log(const Args&... operands) {
  ProcessLogger().Write(JoinOperands({FormatArg(operands)...}));
}

// A printf-style line (verbs as for Sprintf).
template <class... Args>
void Logf(std::string_view format, const Args&... args) {
  ProcessLogger().Write(SprintfArgs(format, {FormatArg(args)...}));
}

}  // namespace support
