#include <windows.h>

#include <atomic>

#include "report/follow/stop_request.h"
#include "support/win32_text.h"

namespace report {

namespace {

// What the handler sets: it runs on a thread of the system's and reaches
// nothing but such a global.
std::atomic<HANDLE> requestEvent{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (const HANDLE event = requestEvent.load())
        SetEvent(event);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

std::unique_ptr<StopRequest> StopRequest::Take(support::Error* error) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // stays set once set
  if (!event) {
    *error = support::Error(support::SystemMessage(GetLastError()));
    return nullptr;
  }
  std::unique_ptr<StopRequest> request(new StopRequest(reinterpret_cast<std::intptr_t>(event), -1));
  requestEvent.store(event);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  return request;
}

StopRequest::~StopRequest() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  requestEvent.store(nullptr);
  CloseHandle(reinterpret_cast<HANDLE>(waitHandle_));
}

bool StopRequest::Requested() {
  if (!requested_)
    requested_ = WaitForSingleObject(reinterpret_cast<HANDLE>(waitHandle_), 0) == WAIT_OBJECT_0;
  return requested_;
}

void StopRequest::Sleep(std::chrono::milliseconds timeout) {
  if (!requested_)
    WaitForSingleObject(reinterpret_cast<HANDLE>(waitHandle_), static_cast<DWORD>(timeout.count()));
}

}  // namespace report
