#pragma once

#include <optional>
#include <string>
#include <utility>

namespace support {

// An error value: absent on success, otherwise one message text. Converts to
// true when an error is present, so `if (auto err = f())` reads naturally.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  explicit operator bool() const { return message_.has_value(); }

  // The message text; empty for an absent error.
  const std::string& Message() const {
    static const std::string kNone;
    return message_ ? *message_ : kNone;
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::optional<std::string> message_;
};

}  // namespace support
