#pragma once

#include <string>
#include <string_view>

// Text conversions at the edge of the Windows API (Windows only).
namespace support {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// The system's message for an error code (GetLastError), in UTF-8 and without
// its trailing line break; "system error N" when the system has none.
std::string SystemMessage(unsigned long code);

}  // namespace support
