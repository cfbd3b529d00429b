#pragma once

#include <span>
#include <string>

#include "report/program_streams.h"

namespace report {

// The whole program after the command line has been taken as UTF-8 texts
// (without the program name). Returns the exit status: 0 done, 1 a file could
// not be read, or standard output or the page not written, 2 a bad command
// line.
int RunReport(std::span<const std::string> args, const ProgramStreams& streams);

}  // namespace report
