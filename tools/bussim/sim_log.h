#pragma once

#include <cstdio>
#include <string_view>

namespace bussim {

// The simulator's traffic log: "HH:MM:SS.mmm text" per line, local time,
// flushed at once so a person (or a test) can follow it live.
class SimLog {
 public:
  explicit SimLog(std::FILE* out) : out_(out) {}

  void Line(std::string_view text);

 private:
  std::FILE* out_;
};

}  // namespace bussim
