#pragma once

#include <filesystem>
#include <string>

namespace support {

// A path from its UTF-8 text, and back. A plain std::string would be read in
// the system's narrow code page on Windows, which has no room for most
// letters.
inline std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace support
