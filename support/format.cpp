/*
 * Turns values into text: SprintfArgs reads the format once from left to right and gives verbs
 * other than %% the next value in order, and a format mistake becomes a marker in the output
 * rather than an error.
 */
#include "support/format.h"

#include <vector>

#include "support/quote.h"

namespace support {

std::string FormatArg::Text() const {
  if (const auto* text = std::get_if<std::string>(&value_))
    return *text;
  if (const auto* n = std::get_if<std::int64_t>(&value_))
    return std::to_string(*n);
  return std::to_string(std::get<std::uint64_t>(value_));
}

std::string SprintfArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i == format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    const FormatArg& arg = *next++;
    switch (verb) {
      case 's':
      case 'd':
      case 'v':
        out += arg.Text();
        break;
      case 'q':
        out += Quote(arg.Text());
        break;
      // An unknown verb still uses up its value, so later verbs keep theirs: %x with 7 prints
      // %!x(7).
      default:
        out += std::string("%!") + verb + "(" + arg.Text() + ")";
        break;
    }
  }
  return out;
}

std::string JoinOperands(std::initializer_list<FormatArg> operands) {
  std::string out;
  // A flag rather than a test for empty output: an empty first operand still gets its space, so ""
  // and "a" give " a".
  bool first = true;
  for (const FormatArg& operand : operands) {
    if (!first)
      out += ' ';
    out += operand.Text();
    first = false;
  }
  return out;
}

}  // namespace support
