/*
 * Reads options written as -name value or -name=value, with one or two dashes. Adding an option
 * writes its default to the caller's target and keeps a setter holding that pointer, so the target
 * must outlive Read. Read goes through the arguments from the left and runs each setter as it
 * meets the option, which means values set before an error stay set. Errors and help both carry
 * the usage text, built from the same options.
 */
#include "quorl/options.h"

#include <limits>
#include <optional>
#include <utility>

#include "support/format.h"
#include "support/integer.h"
#include "support/quote.h"

namespace quorl {

namespace {

// A signed 32-bit integer, written as every integer option is.
support::IntegerValue ParseInt32(std::string_view text) {
  return support::ParseInteger(text, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max());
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
  // A default of 0 gives an empty text, and Usage then shows none; 9600 appears as "(default
  // 9600)".
  Add(std::move(name), {"int", defaultValue == 0 ? "" : std::to_string(defaultValue),
                        std::move(usage), [target](const std::string& value) {
                          const support::IntegerValue parsed = ParseInt32(value);
                          // A value that does not parse leaves the target with its default or the
                          // value set before.
                          if (!parsed.err)
                            *target = static_cast<std::int32_t>(parsed.value);
                          return parsed.err;
                        }});
}

void OptionReader::Add(std::string name, Option option) {
  // Adding a name again replaces the earlier option.
  options_.insert_or_assign(std::move(name), std::move(option));
}

OptionReadResult OptionReader::Read(std::span<const std::string> args) {
  std::size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next];
    // A plain word or a lone "-" ends the options without being used up, so it comes first among
    // the arguments returned.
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
    // Refuses such words as "---com" and "-=x", which have no usable name after the dashes.
    if (name.empty() || name[0] == '-' || name[0] == '=')
      return Fail("bad flag syntax: " + arg);
    ++next;

    std::optional<std::string> value;
    // Cut at the first equals sign: "-com=a=b" gives "a=b". "-com=" gives an empty value, which
    // counts as given, so the next argument is not taken.
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value.emplace(name.substr(equals + 1));
      name = name.substr(0, equals);
    }
    const auto option = options_.find(name);
    if (option == options_.end()) {
      // Checked only after the lookup, so an option added as "h" or "help" takes precedence.
      if (name == "h" || name == "help")
        return {OptionStatus::kHelp, Usage(), {}};
      return Fail(support::Sprintf("flag provided but not defined: -%s", name));
    }
    // The next argument is taken as it stands, dash or not: "-com -baud" sets com to "-baud".
    if (!value && next < args.size())
      value = args[next++];
    if (!value)
      return Fail(support::Sprintf("flag needs an argument: -%s", name));
    if (const support::Error err = option->second.set(*value)) {
      return Fail(support::Sprintf("invalid value %q for flag -%s: %v", *value, name, err));
    }
  }
  // Here next is the index of the first argument not used up; from there on they go back to the
  // caller.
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
