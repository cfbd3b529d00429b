#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "report/command_line.h"
#include "report/summary/summary.h"

namespace report {

struct ProgramStreams {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool errIsTerminal = false;  // then large files show their progress
  bool outIsTerminal = false;
  // Standard input was closed when the program started: it is not read (it
  // now reads as empty, from the null device).
  bool inClosed = false;
};

// The whole program after the command line has been taken as UTF-8 texts
// (without the program name). Returns the exit status: 0 done, 1 a file could
// not be read, or standard output or the page not written, 2 a bad command
// line.
int RunReport(std::span<const std::string> args, const ProgramStreams& streams);

// Prints the summary as the options ask (unless `print` is false) and writes
// the page of -o; false when either could not be written (named on `err`).
bool WriteReport(const Summary& summary, const ReportOptions& options,
                 const ProgramStreams& streams, bool print = true);

// Writes `text` to standard output; false (named on `err`) when that or an
// earlier write to it failed: a full disk must not pass for a whole report.
bool WriteOut(const std::string& text, const ProgramStreams& streams);

// Whether the page of -o, if asked for, can be written where it is to go;
// false named on `err`. A follower asks at its start, so that a page due
// after weeks of following is not lost to a typo in its path.
bool PageWritable(const ReportOptions& options, std::FILE* err);

}  // namespace report
