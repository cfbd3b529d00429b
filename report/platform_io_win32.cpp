#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>

#include "report/platform_io.h"
#include "support/win32_text.h"

namespace report {

std::FILE* OpenForReading(const std::string& path) {
  return _wfopen(support::WideFromUtf8(path).c_str(), L"rb");
}

std::FILE* OpenForWriting(const std::string& path) {
  return _wfopen(support::WideFromUtf8(path).c_str(), L"wb");
}

// The attributes say what the C library's open would refuse for sure: a
// folder, a read-only file, a folder that is not there. Access lists are
// left to the write itself.
int WritableError(const std::string& path) {
  const std::filesystem::path wide(support::WideFromUtf8(path));
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      return EISDIR;
    return attributes & FILE_ATTRIBUTE_READONLY ? EACCES : 0;
  }
  const std::filesystem::path folder = wide.parent_path();
  if (folder.empty())
    return 0;
  const DWORD folderAttributes = GetFileAttributesW(folder.c_str());
  return folderAttributes != INVALID_FILE_ATTRIBUTES &&
                 (folderAttributes & FILE_ATTRIBUTE_DIRECTORY)
             ? 0
             : ENOENT;
}

// Handles are not numbers handed out again: only whether there is a standard
// input matters (a program started with none, as a service is).
bool OpenClosedStandardStreams() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  return in == nullptr || in == INVALID_HANDLE_VALUE;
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
