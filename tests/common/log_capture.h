#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/log.h"

namespace fixtures {

// Takes the process logger's lines for its lifetime, in place of standard
// error. Each line's message (without the stamp and the line break) goes to
// the hook, if any, as it is logged, on the logging thread; the messages are
// kept too unless the capture is told not to, for runs that log more than a
// test could hold.
class LogCapture {
 public:
  using OnMessage = std::function<void(std::string_view message)>;
  enum class Keep { kAll, kNone };

  LogCapture() : LogCapture(nullptr, Keep::kAll) {}
  explicit LogCapture(OnMessage onMessage, Keep keep = Keep::kAll);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages so far.
  std::vector<std::string> Lines() const;

  // The messages since the last call, which are then forgotten.
  std::vector<std::string> TakeLines();

  // Waits until `done(Lines())` holds or `timeout` passes; returns whether it held.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
               std::chrono::milliseconds timeout);

  // Lines that were not a stamp, a message and one line break.
  std::uint64_t MalformedLines() const;

 private:
  void Take(std::string_view line);

  const OnMessage onMessage_;
  const Keep keep_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::uint64_t malformed_ = 0;
  support::LineLogger::Sink previous_;
};

// How many of `lines` begin with `prefix`.
inline std::size_t CountLines(const std::vector<std::string>& lines, std::string_view prefix) {
  std::size_t n = 0;
  for (const std::string& line : lines)
    n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

// The lines that begin with `prefix`, in order.
inline std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                                  std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.starts_with(prefix))
      out.push_back(line);
  }
  return out;
}

// The lines from the first that begins with `prefix` on.
inline std::vector<std::string> LinesFrom(const std::vector<std::string>& lines,
                                          std::string_view prefix) {
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (it->starts_with(prefix))
      return {it, lines.end()};
  }
  return {};
}

// Waits until at least `count` captured lines begin with `prefix`.
inline bool WaitForLines(LogCapture& log, std::string_view prefix, std::size_t count = 1,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return log.WaitFor([&](const auto& lines) { return CountLines(lines, prefix) >= count; },
                     timeout);
}

}  // namespace fixtures
