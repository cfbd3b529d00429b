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

// Standard input delivers bytes as they are (no text-mode translation).
void UseBinaryStdin();

// Whether standard error goes to a terminal (then progress is shown).
bool StderrIsTerminal();

// Whether standard output goes to a terminal.
bool StdoutIsTerminal();

}  // namespace report
