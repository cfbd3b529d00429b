#pragma once

#include <cstdio>
#include <string>

// What reading and writing files needs from the system, one source per
// platform: file names are UTF-8 here and wide on Windows.
namespace report {

// Opens a file for reading in binary; nullptr with errno set on failure.
std::FILE* OpenForReading(const std::string& path);

// Opens (creates or truncates) a file for writing in binary.
std::FILE* OpenForWriting(const std::string& path);

// 0 when OpenForWriting could likely write `path` now (a file there that may
// be written, or none in a folder that may be written into), else the errno
// value that says why not. It opens and creates nothing.
int WritableError(const std::string& path);

// Standard input, output and error closed when the program started (`0<&-`)
// are opened on the null device, so that no file the program opens takes
// their place and gets what is meant for them. Call it first. True when
// standard input was one of them: it now reads as empty, which is not the
// input that was meant.
bool OpenClosedStandardStreams();

// Standard input delivers bytes as they are (no text-mode translation).
void UseBinaryStdin();

// Whether standard error goes to a terminal (then progress is shown).
bool StderrIsTerminal();

// Whether standard output goes to a terminal.
bool StdoutIsTerminal();

}  // namespace report
