#include "report/command_line.h"

namespace report {

ParsedCommandLine ParseCommandLine(std::span<const std::string> args) {
  ParsedCommandLine parsed;
  ReportOptions& options = parsed.options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      options.inputs.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 == args.size()) {
        parsed.error = arg + " needs a file name";
        return parsed;
      }
      options.htmlPath = args[++i];
    } else if (arg.starts_with("--output=")) {
      options.htmlPath = arg.substr(9);
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--follow") {
      options.follow = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else {
      parsed.error = "unknown option " + arg;
      return parsed;
    }
  }
  if (options.htmlPath && options.htmlPath->empty())
    parsed.error = "-o needs a file name";
  else if (options.follow && options.inputs.size() > 1)
    parsed.error = "--follow follows one file";
  return parsed;
}

std::string UsageText() {
  return "usage: quorl-report [-o FILE] [--json] [FILE...]\n"
         "       quorl-report --follow [-o FILE] [--json] [FILE|-]\n"
         "Summarises quorl's log: which device answered and which did not, when\n"
         "another master was on the bus, when the port was lost. Reads the files\n"
         "named, or standard input when there are none or the name is -.\n"
         "\n"
         "  -o FILE     also write the report as a self-contained HTML page to FILE\n"
         "  --json      print the summary as JSON instead of text\n"
         "  --follow    read the log as it grows, showing its figures every few\n"
         "              seconds, until Ctrl-C or the end of standard input; then\n"
         "              the summary (and the page of -o)\n"
         "  --version   print the version\n"
         "  -h, --help  show this text\n"
         "\n"
         "Exit status: 0 done, 1 a file could not be read or written, 2 a bad command line.\n";
}

std::string VersionText() {
  return std::string("quorl-report ") + QUORL_VERSION + "\n";
}

}  // namespace report
