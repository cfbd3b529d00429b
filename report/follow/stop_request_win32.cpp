#include <windows.h>

#include <atomic>
#include <memory>
#include <utility>

#include "report/follow/stop_request.h"
#include "support/owned_handle_win32.h"
#include "support/win32_text.h"

namespace report {

struct StopRequest::State {
  support::OwnedHandle event;  // manual reset: set once a request has come
};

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
  support::OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) {
    *error = support::Error(support::SystemMessage(GetLastError()));
    return nullptr;
  }
  const HANDLE handle = event.Get();
  std::unique_ptr<StopRequest> request(
      new StopRequest(std::make_unique<State>(State{std::move(event)})));
  requestEvent.store(handle);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  return request;
}

StopRequest::StopRequest(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The event is closed after: no handler sets it any more.
StopRequest::~StopRequest() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  requestEvent.store(nullptr);
}

std::intptr_t StopRequest::WaitHandle() const {
  return reinterpret_cast<std::intptr_t>(state_->event.Get());
}

bool StopRequest::Requested() {
  if (!requested_)
    requested_ = WaitForSingleObject(state_->event.Get(), 0) == WAIT_OBJECT_0;
  return requested_;
}

void StopRequest::Sleep(std::chrono::milliseconds timeout) {
  if (!requested_)
    WaitForSingleObject(state_->event.Get(), static_cast<DWORD>(timeout.count()));
}

}  // namespace report
