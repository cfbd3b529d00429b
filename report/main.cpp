#include <string>
#include <vector>

#include "report/platform_io.h"
#include "report/run_report.h"
#include "support/arguments.h"

// Everything after this point works in UTF-8: on Windows the arguments come
// from the wide command line, so that file names in any script arrive as
// written.
int main(int argc, char** argv) {
  const bool inClosed = report::OpenClosedStandardStreams();
  std::vector<std::string> args = support::ProgramArguments(argc, argv);
  if (!args.empty())
    args.erase(args.begin());  // the program path
  report::UseBinaryStdin();
  return report::RunReport(args, {stdin, stdout, stderr, report::StderrIsTerminal(),
                                  report::StdoutIsTerminal(), inClosed});
}
