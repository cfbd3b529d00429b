#pragma once

#include <string_view>

namespace service {

// Where quorl's lines are kept.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // One whole line, its line feed included.
  virtual void Write(std::string_view line) = 0;
};

}  // namespace service
