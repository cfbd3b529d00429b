#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "support/error.h"

namespace support {

// One value for Sprintf or a log line: a text or an integer. Errors are taken
// as their message text.
class FormatArg {
 public:
  FormatArg(std::string_view text) : value_(std::string(text)) {}
  FormatArg(const std::string& text) : value_(text) {}
  FormatArg(const char* text) : value_(std::string(text)) {}
  FormatArg(const Error& err) : value_(err.Message()) {}
  template <std::signed_integral I>
  FormatArg(I n) : value_(static_cast<std::int64_t>(n)) {}
  template <std::unsigned_integral U>
  requires(!std::same_as<U, bool>) FormatArg(U n) : value_(static_cast<std::uint64_t>(n)) {}

  // The value in its plain printed form: a text unchanged, an integer in decimal.
  std::string Text() const;
  bool IsText() const { return std::holds_alternative<std::string>(value_); }

 private:
  std::variant<std::string, std::int64_t, std::uint64_t> value_;
};

// printf-style formatting with the verbs %s (text), %d (integer in decimal),
// %v (default printed form), %q (quoted text) and %%. A verb without a value
// prints "%!v(MISSING)"-style markers instead of failing, so a bad format can
// never crash a log call.
std::string SprintfArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return SprintfArgs(format, {FormatArg(args)...});
}

// Operands turned into text and joined by exactly one space.
std::string JoinOperands(std::initializer_list<FormatArg> operands);

}  // namespace support
