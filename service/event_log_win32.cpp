/*
 * Sends the service's messages to the Windows Application event log and manages the registry key
 * that describes their source. An EventLog holds a source handle from construction to destruction
 * and reports through it. AddEventSource stores the path of the program whose message table
 * supplies the text for kTextEvent, which the log needs to show an event in full;
 * RemoveEventSource deletes the same key.
 */
#include <windows.h>

#include <string>

#include "service/event_log.h"
#include "support/win32_text.h"

namespace service {

namespace {

// The one message of the program's message table (messages.mc): "%1", so an
// event shows its text as it was reported.
constexpr DWORD kTextEvent = 1;

std::wstring SourceKey() {
  return L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" +
         support::WideFromUtf8(kEventSource);
}

class EventLog : public ServiceEvents {
 public:
  EventLog()
      : source_(RegisterEventSourceW(nullptr, support::WideFromUtf8(kEventSource).c_str())) {}
  ~EventLog() override {
    if (source_)
      DeregisterEventSource(source_);
  }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  void Report(EventKind kind, std::string_view text) override {
    // Registration can fail in the constructor; messages are then dropped, with no error to the
    // caller.
    if (!source_)
      return;
    const std::wstring wide = support::WideFromUtf8(text);
    // The array points into `wide`, which must live until ReportEventW returns.
    const wchar_t* strings[] = {wide.c_str()};
    const WORD type = kind == EventKind::kError     ? EVENTLOG_ERROR_TYPE
                      : kind == EventKind::kWarning ? EVENTLOG_WARNING_TYPE
                                                    : EVENTLOG_INFORMATION_TYPE;
    ReportEventW(source_, type, 0, kTextEvent, nullptr, 1, 0, strings, nullptr);
  }

 private:
  HANDLE source_;
};

}  // namespace

support::Error AddEventSource(const std::string& programPath) {
  HKEY key = nullptr;
  // An existing key is opened, so registering again just overwrites its values. Registry calls
  // return their status directly, so GetLastError is not used.
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, SourceKey().c_str(), 0, nullptr, 0,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS)
    return support::Error(support::SystemMessage(static_cast<unsigned long>(status)));
  const std::wstring file = support::WideFromUtf8(programPath);
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  // The size is in bytes and counts the closing null: 20 characters give 42 bytes.
  status = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                          reinterpret_cast<const BYTE*>(file.c_str()),
                          static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
  if (status == ERROR_SUCCESS)
    status = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&types), sizeof types);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS)
    return support::Error(support::SystemMessage(static_cast<unsigned long>(status)));
  return {};
}

void RemoveEventSource() {
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, SourceKey().c_str());
}

std::unique_ptr<ServiceEvents> EventLogEvents() {
  return std::make_unique<EventLog>();
}

}  // namespace service
