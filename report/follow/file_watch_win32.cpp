#include <windows.h>

#include <filesystem>

#include "report/follow/file_watch.h"
#include "support/win32_text.h"

namespace report {

// Windows tells of changes in a folder, not in one file: a new name there, a
// file's size or its time of last write.
struct FileWatch::State {
  HANDLE change = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE when the system gave none
};

FileWatch::FileWatch(const std::string& path) : state_(std::make_unique<State>()) {
  const std::filesystem::path folder =
      std::filesystem::path(support::WideFromUtf8(path)).parent_path();
  state_->change = FindFirstChangeNotificationW(
      folder.empty() ? L"." : folder.c_str(), FALSE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
}

FileWatch::~FileWatch() {
  if (state_->change != INVALID_HANDLE_VALUE)
    FindCloseChangeNotification(state_->change);
}

void FileWatch::WatchFile() {}  // the folder's notification covers every file in it

void FileWatch::Wait(std::chrono::milliseconds timeout, StopRequest& stop) {
  if (state_->change == INVALID_HANDLE_VALUE) {
    stop.Sleep(timeout);
    return;
  }
  const HANDLE both[] = {state_->change, reinterpret_cast<HANDLE>(stop.WaitHandle())};
  if (WaitForMultipleObjects(2, both, FALSE, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0)
    FindNextChangeNotification(state_->change);
}

}  // namespace report
