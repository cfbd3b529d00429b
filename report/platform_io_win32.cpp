#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "report/platform_io.h"
#include "support/win32_text.h"

namespace report {

std::FILE* OpenForReading(const std::string& path) {
  return _wfopen(support::WideFromUtf8(path).c_str(), L"rb");
}

std::FILE* OpenForWriting(const std::string& path) {
  return _wfopen(support::WideFromUtf8(path).c_str(), L"wb");
}

// Text mode would turn CR LF into LF and stop at a Ctrl-Z byte.
void UseBinaryStdin() {
  _setmode(_fileno(stdin), _O_BINARY);
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace report
