/*
 * Runs the report on the arguments after the program path; an argc of 0 gives none.
 */
#include <string>
#include <vector>

#include "report/platform_io.h"
#include "report/run_report.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return report::RunReport(
      args, {stdin, stdout, stderr, report::StderrIsTerminal(), report::StdoutIsTerminal()});
}
