#include "quorl/options.h"

#include <charconv>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "support/format.h"
#include "support/quote.h"

namespace quorl {

namespace {

struct Int32Value {
  std::int32_t value = 0;
  support::Error err;
};

// A signed 32-bit integer with an optional sign: decimal, hexadecimal after
// "0x", octal after a leading 0.
Int32Value ParseInt32(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.size() >= 2 && digits[0] == '0') {
    base = 8;
    digits.remove_prefix(1);
  }
  if (digits.empty())
    return {0, support::Error("parse error")};

  // Unsigned: a second sign ("--5", "0x-5") does not convert.
  std::uint64_t magnitude = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, status] = std::from_chars(digits.data(), end, magnitude, base);
  if (stop != end)
    return {0, support::Error("parse error")};
  const std::uint64_t limit =
      std::uint64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
  if (status == std::errc::result_out_of_range || magnitude > limit)
    return {0, support::Error("value out of range")};
  const auto value = static_cast<std::int64_t>(magnitude);
  return {static_cast<std::int32_t>(negative ? -value : value), {}};
}

}  // namespace

OptionReader::OptionReader(std::string program) : program_(std::move(program)) {}

void OptionReader::AddString(std::string name, std::string* target, const std::string& defaultValue,
                             std::string usage) {
  *target = defaultValue;
  Add(std::move(name), {"string", defaultValue.empty() ? "" : support::Quote(defaultValue),
                        std::move(usage), [target](const std::string& value) {
                          *target = value;
                          return support::Error();
                        }});
}

void OptionReader::AddInt32(std::string name, std::int32_t* target, std::int32_t defaultValue,
                            std::string usage) {
  *target = defaultValue;
  Add(std::move(name), {"int", defaultValue == 0 ? "" : std::to_string(defaultValue),
                        std::move(usage), [target](const std::string& value) {
                          const Int32Value parsed = ParseInt32(value);
                          if (!parsed.err)
                            *target = parsed.value;
                          return parsed.err;
                        }});
}

void OptionReader::Add(std::string name, Option option) {
  options_.insert_or_assign(std::move(name), std::move(option));
}

OptionReadResult OptionReader::Read(std::span<const std::string> args) {
  std::size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next];
    if (arg.size() < 2 || arg[0] != '-')
      break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the options and is itself used up
        ++next;
        break;
      }
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=')
      return Fail("bad flag syntax: " + arg);
    ++next;

    std::optional<std::string> value;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value.emplace(name.substr(equals + 1));
      name = name.substr(0, equals);
    }
    const auto option = options_.find(name);
    if (option == options_.end()) {
      if (name == "h" || name == "help")
        return {OptionStatus::kHelp, Usage(), {}};
      return Fail(support::Sprintf("flag provided but not defined: -%s", name));
    }
    if (!value && next < args.size())
      value = args[next++];
    if (!value)
      return Fail(support::Sprintf("flag needs an argument: -%s", name));
    if (const support::Error err = option->second.set(*value)) {
      return Fail(support::Sprintf("invalid value %q for flag -%s: %v", *value, name, err));
    }
  }
  return {OptionStatus::kRead, {}, {args.begin() + static_cast<std::ptrdiff_t>(next), args.end()}};
}

OptionReadResult OptionReader::Fail(std::string message) const {
  return {OptionStatus::kError, std::move(message) + "\n" + Usage(), {}};
}

std::string OptionReader::Usage() const {
  std::string text = "Usage of " + program_ + ":\n";
  for (const auto& [name, option] : options_) {
    text += "  -" + name + " " + option.kind + "\n    \t" + option.usage;
    if (!option.defaultText.empty())
      text += " (default " + option.defaultText + ")";
    text += "\n";
  }
  return text;
}

}  // namespace quorl
