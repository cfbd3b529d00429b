/*
 * Replaces a file whole on Windows: the text goes to a temporary file, which is closed and then
 * moved over the target. A failed write or move deletes the temporary file and comes back as an
 * Error with the system's message. Until the move, the target is not touched.
 */
#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "report/metrics/metrics_file.h"
#include "support/win32_text.h"

namespace report {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedFile = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

support::Error Failed(std::string_view what, const std::string& path, DWORD code) {
  return support::Error(
      fmt::format("cannot {} the metrics file {}: {}", what, path, support::SystemMessage(code)));
}

// The whole text, or the error code of the write that failed.
DWORD WriteAll(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    // WriteFile takes a 32-bit length, so the text goes in pieces of at most 1 MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, text.data(), chunk, &written, nullptr))
      return ::GetLastError();
    text.remove_prefix(written);
  }
  return 0;
}

}  // namespace

// No FlushFileBuffers: the file is written again within a second, and a
// reader needs it whole, not lasting; the replacing move gives that.
support::Error WriteMetricsFile(const std::string& path, std::string_view text) {
  const std::string temporary = MetricsTemporaryPath(path);
  const std::wstring wideTemporary = support::WideFromUtf8(temporary);
  DWORD failure = 0;
  {
    const HANDLE opened = ::CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Checked before the unique_ptr takes it: a failed open gives INVALID_HANDLE_VALUE, which is
    // not null and would be passed to CloseHandle.
    if (opened == INVALID_HANDLE_VALUE)
      return Failed("write", temporary, ::GetLastError());
    // Closed at the end of this block, before the move or the delete: the file is opened with no
    // sharing, so both would fail while the handle is open.
    const OwnedFile file(opened);
    failure = WriteAll(file.get(), text);
  }
  if (failure != 0) {
    ::DeleteFileW(wideTemporary.c_str());
    return Failed("write", temporary, failure);
  }
  if (!::MoveFileExW(wideTemporary.c_str(), support::WideFromUtf8(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
    // Read before DeleteFileW, which can overwrite the thread's last error.
    failure = ::GetLastError();
    ::DeleteFileW(wideTemporary.c_str());
    return Failed("replace", path, failure);
  }
  return {};
}

}  // namespace report
