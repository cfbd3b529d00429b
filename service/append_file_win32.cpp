/*
 * Opens a file for appending on Windows and hands it back as an AppendFile that owns the handle
 * and writes each buffer in full or returns the system's message.
 */
#include <windows.h>

#include <algorithm>

#include "service/append_file.h"
#include "support/win32_text.h"

namespace service {

namespace {

class Win32AppendFile : public AppendFile {
 public:
  explicit Win32AppendFile(HANDLE file) : file_(file) {}
  ~Win32AppendFile() override { CloseHandle(file_); }
  Win32AppendFile(const Win32AppendFile&) = delete;
  Win32AppendFile& operator=(const Win32AppendFile&) = delete;

  support::Error Append(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      // WriteFile takes a 32-bit size, so one pass writes 1 MiB (1 << 20 bytes) at most: 2.5 MiB
      // needs at least three passes.
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      if (!WriteFile(file_, bytes.data(), size, &written, nullptr))
        return support::Error(support::SystemMessage(GetLastError()));
      bytes.remove_prefix(written);
    }
    return {};
  }

 private:
  HANDLE file_;
};

}  // namespace

// The file is created when absent, but not its folder, and `error` is set only when null comes
// back.
std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, support::Error* error) {
  // Appending only: every write lands at the end, whoever else writes.
  const HANDLE file = CreateFileW(support::WideFromUtf8(path).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = support::Error(support::SystemMessage(GetLastError()));
    return nullptr;
  }
  return std::make_unique<Win32AppendFile>(file);
}

}  // namespace service
