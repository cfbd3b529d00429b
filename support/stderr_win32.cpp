#include <windows.h>

#include <algorithm>
#include <string>

#include "support/log.h"
#include "support/win32_text.h"

namespace support {
namespace {

// Calls `write(chunk, count, &written)` until all of `text` is out; one call
// unless the system takes the line in parts.
template <class Char, class WriteFn>
void WriteWhole(std::basic_string_view<Char> text, WriteFn write) {
  while (!text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), MAXDWORD));
    DWORD written = 0;
    if (!write(text.data(), chunk, &written) || written == 0)
      return;
    text.remove_prefix(written);
  }
}

}  // namespace

void WriteStderrLine(std::string_view line) {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE)
    return;
  DWORD mode = 0;
  if (::GetConsoleMode(err, &mode)) {
    // A console shows UTF-16 as written whatever its code page.
    const std::wstring wide = WideFromUtf8(line);
    WriteWhole(std::wstring_view(wide), [err](const wchar_t* data, DWORD count, DWORD* written) {
      return ::WriteConsoleW(err, data, count, written, nullptr) != FALSE;
    });
    return;
  }
  // A pipe or file gets the UTF-8 bytes unchanged, with a bare line feed.
  WriteWhole(line, [err](const char* data, DWORD count, DWORD* written) {
    return ::WriteFile(err, data, count, written, nullptr) != FALSE;
  });
}

}  // namespace support
