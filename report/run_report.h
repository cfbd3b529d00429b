#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "report/command_line.h"
#include "report/summary.h"

namespace report {

struct ProgramStreams {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool errIsTerminal = false;  // then large files show their progress
  bool outIsTerminal = false;
};

// The whole program after the command line has been taken as UTF-8 texts
// (without the program name). Returns the exit status: 0 done, 1 a file could
// not be read or the page not written, 2 a bad command line.
int RunReport(std::span<const std::string> args, const ProgramStreams& streams);

// Prints the summary as the options ask (unless `print` is false) and writes
// the page of -o; false when the page could not be written (named on `err`).
bool WriteReport(const Summary& summary, const ReportOptions& options,
                 const ProgramStreams& streams, bool print = true);

}  // namespace report
