/*
 * Turns the program's arguments into ReportOptions or one error message, and holds the usage and
 * version texts. ParseCommandLine walks the arguments once; TakeValue recognises the options that
 * take a value and moves the shared index past a value given as its own argument. Rules that tie
 * several options together are checked after the walk, since options may come in any order. A
 * caller has to look at the error first: when it is set, the options beside it may be only partly
 * filled.
 */
#include "report/command_line.h"

#include <optional>
#include <string_view>

#include "report/follow/follow_pattern.h"

namespace report {

namespace {

// An option that takes a value, as "--name VALUE" or "--name=VALUE", and
// perhaps as "-n VALUE" too.
struct ValueOption {
  // With its dashes, since it is compared with the argument as typed.
  std::string_view name;
  std::string_view needs;           // what the error says it needs
  std::string_view shortName = {};  // none when empty
};

// The value of option `option` at args[i], moving i past it; nothing when
// args[i] is not that option. A missing or empty value sets `error`, which
// names the option as it was given.
std::optional<std::string> TakeValue(std::span<const std::string> args, std::size_t& i,
                                     const ValueOption& option, std::string& error) {
  const std::string& arg = args[i];
  std::optional<std::string> value;
  std::string_view given = option.name;
  // The short name has only the two-argument form: "-o=x" and "-ox" match nothing here and end as
  // unknown options.
  if (arg == option.name || (!option.shortName.empty() && arg == option.shortName)) {
    given = arg;
    // The next argument is taken whatever it looks like, so "--output --json" names a file
    // "--json". When there is none, the value stays unset and becomes the error below.
    if (i + 1 < args.size())
      value = args[++i];
  } else if (arg.starts_with(option.name) && arg.size() > option.name.size() &&
             arg[option.name.size()] == '=') {
    // The '=' right after the name keeps "--metrics-file=x" from being read as --metrics. Only
    // that first '=' splits: "--bus=a=b" gives "a=b".
    value = arg.substr(option.name.size() + 1);
  } else {
    return std::nullopt;
  }
  if (!value || value->empty()) {
    error = std::string(given) + " needs " + std::string(option.needs);
    // An empty string and not nullopt: the caller's chain of tests must stop at this option and
    // see the error, or it would run on to "unknown option" and overwrite the message.
    return std::string();
  }
  return value;
}

// What the metrics options need beyond their own values.
std::string MetricsOptionsError(const ReportOptions& options) {
  // Only the first one present is named in the error, in this order.
  const char* given = options.metrics       ? "--metrics"
                      : options.metricsFile ? "--metrics-file"
                      : options.bus         ? "--bus"
                                            : nullptr;
  if (given == nullptr)
    return "";
  if (!options.follow)
    return std::string(given) + " works only with --follow";
  // Tested before the pattern check below, which may then call front() knowing that there is an
  // input.
  const bool fromStdin = options.inputs.empty() || options.inputs.front() == "-";
  if (fromStdin && !options.bus && (options.metrics || options.metricsFile))
    return "--bus NAME is needed to follow standard input with --metrics or --metrics-file";
  if (!fromStdin && IsNamePattern(options.inputs.front()) && !options.bus &&
      (options.metrics || options.metricsFile))
    return "--bus NAME is needed to follow a pattern with --metrics or --metrics-file";
  return "";
}

// What a pattern to follow needs: its `*` or `?` in the file's name, where the
// system matches them, not in a folder's.
std::string PatternError(const ReportOptions& options) {
  if (!options.follow || options.inputs.empty())
    return "";
  const std::string_view name = options.inputs.front();
  const std::size_t wildcard = name.find_first_of("*?");
  const std::size_t folderEnd = name.find_last_of("/\\");
  if (wildcard == std::string_view::npos || folderEnd == std::string_view::npos ||
      wildcard > folderEnd)
    return "";
  return "--follow: a * or ? goes in the file's name, not in a folder's: " + std::string(name);
}

}  // namespace

// Stops at the first bad argument, leaving the rest unread. An option given twice keeps its last
// value.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args) {
  ParsedCommandLine parsed;
  ReportOptions& options = parsed.options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is an input, and after "--" so is anything, even a name that begins with a dash.
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      options.inputs.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (auto page = TakeValue(args, i, {"--output", "a file name", "-o"}, parsed.error)) {
      if (!parsed.error.empty())
        return parsed;
      options.htmlPath = *page;
    } else if (auto address = TakeValue(args, i, {"--metrics", "HOST:PORT"}, parsed.error)) {
      if (!parsed.error.empty())
        return parsed;
      const ParsedMetricsAddress read = ParseMetricsAddress(*address);
      if (read.err) {
        parsed.error = "--metrics: " + read.err.Message();
        return parsed;
      }
      options.metrics = read.address;
    } else if (auto file = TakeValue(args, i, {"--metrics-file", "a file name"}, parsed.error)) {
      if (!parsed.error.empty())
        return parsed;
      options.metricsFile = *file;
    } else if (auto bus = TakeValue(args, i, {"--bus", "a name"}, parsed.error)) {
      if (!parsed.error.empty())
        return parsed;
      options.bus = *bus;
    } else if (arg == "--json") {
      options.output = OutputFormat::kJson;
    } else if (arg == "--follow") {
      options.follow = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "-h" || arg == "--help") {
      // Only sets a flag: a later unknown option, or a failed check after the loop, still sets the
      // error.
      options.help = true;
    } else {
      parsed.error = "unknown option " + arg;
      return parsed;
    }
  }
  // Comes first because the two checks after it look only at the first input. An empty result from
  // both means the command line is accepted.
  if (options.follow && options.inputs.size() > 1)
    parsed.error =
        "--follow follows one file or one pattern (quote a pattern, or the shell expands it)";
  else if (std::string error = PatternError(options); !error.empty())
    parsed.error = std::move(error);
  else
    parsed.error = MetricsOptionsError(options);
  return parsed;
}

std::string UsageText() {
  // Repeats by hand the options and rules that the parser applies, so a change there needs one
  // here too.
  return "usage: quorl-report [-o FILE] [--json] [FILE...]\n"
         "       quorl-report --follow [-o FILE] [--json] [--metrics HOST:PORT]\n"
         "                    [--metrics-file PATH] [--bus NAME] [FILE|PATTERN|-]\n"
         "Summarises quorl's log: which device answered and which did not, when\n"
         "another master was on the bus, when the port was lost. Reads the files\n"
         "named, or standard input when there are none or the name is -.\n"
         "\n"
         "  -o FILE     also write the report as a self-contained HTML page to FILE\n"
         "  --json      print the summary as JSON instead of text\n"
         "  --follow    read the log as it grows, showing its figures every few\n"
         "              seconds, until Ctrl-C or the end of standard input; then\n"
         "              the summary (and the page of -o). A PATTERN, a * in the\n"
         "              file's name (quorl-COM3-*.log, quoted in a Unix shell),\n"
         "              follows a service's day files as one log: in the order\n"
         "              of their names, then the newest as it grows, going on\n"
         "              to the next day's file when it appears\n"
         "  --metrics HOST:PORT\n"
         "              with --follow: serve the figures for Prometheus at\n"
         "              http://HOST:PORT/metrics (Linux only); 127.0.0.1 keeps them\n"
         "              on this machine\n"
         "  --metrics-file PATH\n"
         "              with --follow: write the same figures to PATH every second,\n"
         "              for a textfile collector (a name ending in .prom)\n"
         "  --bus NAME  the bus the figures are labelled with; by default the log's\n"
         "              file name without folder and extension\n"
         "  --version   print the version\n"
         "  -h, --help  show this text\n"
         "\n"
         "Exit status: 0 done, 1 a file could not be read or written, 2 a bad command line.\n";
}

std::string VersionText() {
  return std::string("quorl-report ") + QUORL_VERSION + "\n";
}

}  // namespace report
