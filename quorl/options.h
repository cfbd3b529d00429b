#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quorl {

// How a command-line read ended.
enum class OptionStatus {
  kRead,   // every option taken; the program goes on
  kHelp,   // -h or -help: usage listing only
  kError,  // a bad command line: one message line, then the usage listing
};

struct OptionReadResult {
  OptionStatus status = OptionStatus::kRead;
  std::string output;             // for standard error; empty when status is kRead
  std::vector<std::string> rest;  // the arguments after the options, ignored by the program
};

// A small command-line option reader: registered options, each with a name, a
// kind of value, a default, a usage text and the variable it sets.
//
// Options are written with one or two dashes, the value as the next argument
// or after '=' (-com COM3, --com=COM3). Reading stops at the first argument
// that is no option (no leading dash, or a lone "-") or just after "--".
class OptionReader {
 public:
  // `program` is the path as invoked; it heads the usage listing.
  explicit OptionReader(std::string program);

  // Register an option; the variable takes the default at once.
  void AddString(std::string name, std::string* target, const std::string& defaultValue,
                 std::string usage);
  void AddInt32(std::string name, std::int32_t* target, std::int32_t defaultValue,
                std::string usage);

  // Reads `args` (the command line without the program path), setting each
  // option's variable as its value is read.
  OptionReadResult Read(std::span<const std::string> args);

  // "Usage of <program>:" and one entry per option in order of the names.
  std::string Usage() const;

 private:
  struct Option {
    std::string kind;         // the value's kind as the listing shows it
    std::string defaultText;  // as the listing shows it; empty: not shown
    std::string usage;
    std::function<support::Error(const std::string&)> set;
  };

  void Add(std::string name, Option option);
  OptionReadResult Fail(std::string message) const;

  std::string program_;
  std::map<std::string, Option, std::less<>> options_;
};

}  // namespace quorl
