#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <random>

#include "report/prometheus/metrics_file.h"
#include "support/owned_handle_win32.h"
#include "support/win32_text.h"

namespace report {
namespace {

support::Error Failed(std::string_view what, const std::string& path, DWORD code) {
  return support::Error(
      fmt::format("cannot {} the metrics file {}: {}", what, path, support::SystemMessage(code)));
}

// Whether `path` may be replaced: nothing there, or a regular file. Opened
// for its attributes only, as itself rather than what a reparse point leads
// to, and sharing everything, so that a reader holding it is not disturbed.
support::Error CheckTarget(const std::string& path) {
  const support::OwnedHandle file(
      ::CreateFileW(support::WideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    const DWORD code = ::GetLastError();
    // A missing folder is told when the new file cannot be made in it.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
      return {};
    return Failed("write", path, code);
  }
  const DWORD type = ::GetFileType(file.Get());
  if (type == FILE_TYPE_CHAR)
    return MetricsFileOccupied(path, "a device");
  if (type == FILE_TYPE_PIPE)
    return MetricsFileOccupied(path, "a pipe");
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file.Get(), &information))
    return Failed("write", path, ::GetLastError());
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return MetricsFileOccupied(path, "a symbolic link or junction");
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return MetricsFileOccupied(path, "a folder");
  return {};
}

// A new file of a unique name from `pattern`, made with CREATE_NEW so that
// nothing already there is used; its name goes to `made`.
HANDLE CreateUnique(const std::string& pattern, std::string& made) {
  constexpr std::string_view kCharacters = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = pattern;
    for (std::size_t i = made.size() - 6; i < made.size(); ++i)
      made[i] = kCharacters[random() % kCharacters.size()];
    const HANDLE file = ::CreateFileW(support::WideFromUtf8(made).c_str(), GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
      return file;
  }
  return INVALID_HANDLE_VALUE;
}

// The whole text, or the error code of the write that failed.
DWORD WriteAll(HANDLE file, std::string_view text) {
  while (!text.empty()) {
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
  if (support::Error refused = CheckTarget(path))
    return refused;
  std::string temporary;
  DWORD failure = 0;
  {
    const support::OwnedHandle file(CreateUnique(MetricsTemporaryPattern(path), temporary));
    if (!file)
      return Failed("write", path, ::GetLastError());
    failure = WriteAll(file.Get(), text);
  }
  const std::wstring wideTemporary = support::WideFromUtf8(temporary);
  if (failure != 0) {
    ::DeleteFileW(wideTemporary.c_str());
    return Failed("write", temporary, failure);
  }
  if (!::MoveFileExW(wideTemporary.c_str(), support::WideFromUtf8(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
    failure = ::GetLastError();
    ::DeleteFileW(wideTemporary.c_str());
    return Failed("replace", path, failure);
  }
  return {};
}

}  // namespace report
