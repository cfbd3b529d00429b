#pragma once

#include <cstdio>

namespace report {

// The standard streams the program runs with, and what they are.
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

}  // namespace report
