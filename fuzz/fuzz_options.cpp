// The command line on arbitrary argument vectors (pieces of the input between
// zero bytes, the first being the program path). Every vector either reads,
// or asks for help, or ends in one of the four messages about an argument it
// holds; help and errors are followed by the usage listing, byte for byte.
// The baud value's conversion is checked against the C library's.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "quorl/command_line.h"
#include "support/quote.h"
#include "support/split.h"
#include "tests/common/argv.h"
#include "tests/common/usage_text.h"

namespace {

using fuzzcheck::Check;
using quorl::OptionStatus;

quorl::CommandLineRead ReadVector(const std::vector<std::string>& args) {
  fixtures::Argv argv(args);
  return quorl::ReadCommandLine(argv.argc(), argv.argv());
}

// The option an argument names, with its one or two dashes and any "=value"
// taken off; nothing when it is no option.
std::string_view NameOf(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-')
    return {};
  arg.remove_prefix(arg[1] == '-' ? 2 : 1);
  return arg.substr(0, arg.find('='));
}

bool AnyArg(const std::vector<std::string>& args, auto predicate) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (predicate(args[i]))
      return true;
  }
  return false;
}

// What the reader should make of a baud value: the C library's conversion of
// the whole text with base prefixes, no leading blanks, within 32 bits. Zero
// and negative rates pass; the port's open refuses them.
bool BaudAccepted(const std::string& value, std::int32_t* out) {
  if (value.empty() || value.find('\0') != std::string::npos ||
      std::isspace(static_cast<unsigned char>(value[0])))
    return false;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(value.c_str(), &end, 0);
  if (errno != 0 || end != value.c_str() + value.size() ||
      n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  *out = static_cast<std::int32_t>(n);
  return true;
}

void CheckMessage(const std::string& message, const std::vector<std::string>& args) {
  const std::string_view syntax = "bad flag syntax: ";
  const std::string_view undefined = "flag provided but not defined: -";
  const std::string_view needs = "flag needs an argument: -";
  if (message.starts_with(syntax)) {
    const std::string arg = message.substr(syntax.size());
    Check(AnyArg(args, [&](const std::string& a) { return a == arg; }), "syntax names an argument");
    const std::string_view rest = std::string_view(arg).substr(arg.starts_with("--") ? 2 : 1);
    Check(arg[0] == '-' && (rest.empty() || rest[0] == '-' || rest[0] == '='), "bad syntax");
  } else if (message.starts_with(undefined)) {
    const std::string name = message.substr(undefined.size());
    Check(name != "com" && name != "baud" && name != "h" && name != "help", "defined flag");
    Check(AnyArg(args, [&](const std::string& a) { return NameOf(a) == name; }),
          "undefined flag names an argument");
  } else if (message.starts_with(needs)) {
    const std::string name = message.substr(needs.size());
    Check(name == "com" || name == "baud", "needs: a defined flag");
    Check(args.size() > 1 && (args.back() == "-" + name || args.back() == "--" + name),
          "needs: the flag stands last");
  } else {
    const std::string_view invalid = "invalid value ";
    const std::string_view forBaud = " for flag -baud: ";
    Check(message.starts_with(invalid), "one of the four messages");
    const std::size_t at = message.rfind(forBaud);
    Check(at != std::string::npos && at + forBaud.size() < message.size(),
          "invalid value: flag and reason");
    const std::string quoted = message.substr(invalid.size(), at - invalid.size());
    std::int32_t baud = 0;
    const auto refused = [&](const std::string& value) {
      return support::Quote(value) == quoted && !BaudAccepted(value, &baud);
    };
    // The value stands as an argument of its own or after the option's '='.
    Check(AnyArg(args,
                 [&](const std::string& a) {
                   const std::size_t eq = a.find('=');
                   return refused(a) || (eq != std::string::npos && refused(a.substr(eq + 1)));
                 }),
          "invalid value: a value given that does not convert");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fixtures::LogCapture log;  // nothing is logged; anything would show here
  const std::vector<std::string_view> pieces =
      support::SplitAt(std::string_view(reinterpret_cast<const char*>(data), size), '\0');
  const std::vector<std::string> args(pieces.begin(), pieces.end());
  const quorl::OptionReadResult result = ReadVector(args).read;
  const std::string usage = fixtures::QuorlUsage(args[0]);

  switch (result.status) {
    case OptionStatus::kRead:
      Check(result.output.empty(), "a read writes nothing");
      Check(result.rest.size() < args.size(), "rest within the arguments");
      for (std::size_t i = 0; i < result.rest.size(); ++i)
        Check(result.rest[i] == args[args.size() - result.rest.size() + i], "rest is the tail");
      break;
    case OptionStatus::kHelp:
      Check(result.output == usage, "help is the usage listing");
      Check(AnyArg(args,
                   [](const std::string& a) {
                     return a.starts_with("-") && (NameOf(a) == "h" || NameOf(a) == "help");
                   }),
            "help was asked for");
      break;
    case OptionStatus::kError: {
      Check(result.output.size() > usage.size() && result.output.ends_with("\n" + usage),
            "an error message, then the usage listing");
      CheckMessage(result.output.substr(0, result.output.size() - usage.size() - 1), args);
      break;
    }
  }
  Check(fuzzcheck::TakeLogged(log).empty(), "the option reader logs nothing");

  // The baud value alone, against the C library.
  const std::string& value = args.back();
  std::int32_t want = 0;
  const bool accepted = BaudAccepted(value, &want);
  const quorl::CommandLineRead baud = ReadVector({"quorl", "-baud", value});
  Check((baud.read.status == OptionStatus::kRead) == accepted,
        "baud accepted as the C library does");
  if (accepted)
    Check(baud.options.baud == want, "baud value");
  return 0;
}
