/*
 * Converts text between UTF-8 and UTF-16 and fetches Windows error messages. Both conversions call
 * the system twice, first for the size and then to fill a string of that size. They return an
 * empty string for empty input, for input longer than an int can count, and when the size call
 * fails. SystemMessage relies on that empty result to choose its fallback text.
 */
#include "support/win32_text.h"

#include <windows.h>

#include <limits>

namespace support {

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  // With an explicit input length the count includes no terminator, so the string below gets
  // exactly the converted characters.
  const int wideSize = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (wideSize <= 0)
    return {};
  std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), wideSize);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int narrowSize =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (narrowSize <= 0)
    return {};
  std::string narrow(static_cast<std::size_t>(narrowSize), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), narrowSize, nullptr, nullptr);
  return narrow;
}

std::string SystemMessage(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text itself and stores its address in `buffer`,
  // hence the cast of a pointer to a pointer.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view wide(buffer, buffer ? length : 0);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
    wide.remove_suffix(1);
  }
  // `wide` only views the system's buffer, so the conversion has to come before LocalFree.
  std::string message = Utf8FromWide(wide);
  if (buffer)
    ::LocalFree(buffer);
  if (message.empty())
    message = "system error " + std::to_string(code);
  return message;
}

}  // namespace support
