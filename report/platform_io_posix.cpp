#include <unistd.h>

#include "report/platform_io.h"

namespace report {

std::FILE* OpenForReading(const std::string& path) {
  return std::fopen(path.c_str(), "rbe");
}

std::FILE* OpenForWriting(const std::string& path) {
  return std::fopen(path.c_str(), "wbe");
}

void UseBinaryStdin() {}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool StdoutIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace report
