/*
 * Runs the supervisor loop either under the service manager or in a console. RunService tries the
 * service way first and turns to the console when no service manager started the process. Both
 * ways build one ServiceRun, publish a pointer to it for a handler on another thread, and block in
 * Run(). A stop request only calls Stop(); the end is reported by the thread that was in Run(),
 * once it returns.
 */
#include <windows.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "service/day_log.h"
#include "service/event_log.h"
#include "service/launcher.h"
#include "service/port_token.h"
#include "service/service_control.h"
#include "service/supervisor.h"
#include "support/local_time.h"
#include "support/win32_text.h"

namespace service {

namespace {

// How long the service manager is told a stop may take: quorl ended and its
// pipe read, then the follower's grace, with room to spare.
constexpr DWORD kStopWaitHint = 10'000;

// The settings of the one run of this process, for ServiceMain.
const ServiceCommand* theCommand = nullptr;

// Given to DayLog as its source of the date: local time, so a new day starts at local midnight and
// not at UTC's.
Day Today() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return support::LocalTimeOf(now).date;
}

// The service's messages on standard error, for `run` in a console.
class ConsoleEvents : public ServiceEvents {
 public:
  void Report(EventKind kind, std::string_view text) override {
    const char* what = kind == EventKind::kError     ? "error: "
                       : kind == EventKind::kWarning ? "warning: "
                                                     : "";
    // The length is passed along because a string_view need not end in a zero.
    std::fprintf(stderr, "quorl-service: %s%.*s\n", what, static_cast<int>(text.size()),
                 text.data());
    std::fflush(stderr);
  }
};

// One run of the loop, with what it needs; Stop() from any thread.
class ServiceRun {
 public:
  // A launcher that cannot be made does not fail here: error_ keeps the reason and supervisor_
  // stays null, which Run() then reports.
  ServiceRun(const ServiceCommand& command, ServiceEvents& events) : events_(events) {
    token_ = PortToken(command.port).value_or("");
    dayLog_ = std::make_unique<DayLog>(
        DayLog::Settings{command.logDir.value_or("."), token_, command.keepDays}, Today, events);
    ProgramSettings settings{OwnProgramFolder(), command.port, command.baud, command.metricsFile,
                             command.bus.value_or(token_)};
    launcher_ = ProgramLauncher(settings, &error_);
    if (launcher_)
      supervisor_ = std::make_unique<Supervisor>(*launcher_, *dayLog_, events,
                                                 command.metricsFile.has_value());
    description_ = fmt::format("quorl on {} at {} baud, its log in {}", command.port, command.baud,
                               command.logDir.value_or("."));
  }

  RunEnd Run() {
    if (!supervisor_) {
      events_.Report(EventKind::kError, error_.Message());
      return {false, -1, error_.Message()};
    }
    events_.Report(EventKind::kInformation, "started: " + description_);
    dayLog_->Start();
    const RunEnd end = supervisor_->Run();
    events_.Report(end.stopped ? EventKind::kInformation : EventKind::kError,
                   end.stopped ? "stopped" : "stopped with an error: " + end.reason);
    return end;
  }

  // Without a supervisor there is nothing to stop, as Run() returns at once.
  void Stop() {
    if (supervisor_)
      supervisor_->Stop();
  }

 private:
  ServiceEvents& events_;
  std::string token_;
  std::string description_;
  support::Error error_;
  // The order matters: members go in reverse, so the supervisor, which refers to the log and the
  // launcher and may still join threads that use them, goes first.
  std::unique_ptr<DayLog> dayLog_;
  std::unique_ptr<Launcher> launcher_;
  std::unique_ptr<Supervisor> supervisor_;
};

// --- as a service

SERVICE_STATUS_HANDLE statusHandle = nullptr;
// Null while there is no run to stop; atomic because the control handler reads it on another
// thread than ServiceMain.
std::atomic<ServiceRun*> running{nullptr};

void SetState(DWORD state, DWORD exitCode = NO_ERROR, DWORD specific = 0, DWORD waitHint = 0) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // Stops are accepted only while running, so none is sent during the start or a second time
  // during a stop.
  status.dwControlsAccepted =
      state == SERVICE_RUNNING
          ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN
          : 0;
  status.dwWin32ExitCode = exitCode;
  // Windows looks at this only when the exit code is ERROR_SERVICE_SPECIFIC_ERROR.
  status.dwServiceSpecificExitCode = specific;
  status.dwWaitHint = waitHint;
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
    case SERVICE_CONTROL_PRESHUTDOWN:
      // Reported before the stop is asked for, so that the service manager grants the time in the
      // hint. The handler does not wait for the end; ServiceMain reports SERVICE_STOPPED when
      // Run() has returned.
      SetState(SERVICE_STOP_PENDING, NO_ERROR, 0, kStopWaitHint);
      if (ServiceRun* run = running.load())
        run->Stop();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, LPWSTR* argv) {
  // Without this handle no state can be reported, so there is nothing left to do on failure.
  statusHandle = RegisterServiceCtrlHandlerExW(argv[0], ControlHandler, nullptr);
  if (!statusHandle)
    return;
  SetState(SERVICE_START_PENDING, NO_ERROR, 0, 5000);
  const std::unique_ptr<ServiceEvents> events = EventLogEvents();
  ServiceRun run(*theCommand, *events);
  // Published before the running state is reported, because stops are accepted from then on and
  // have to find the run.
  running = &run;
  SetState(SERVICE_RUNNING);
  const RunEnd end = run.Run();
  running = nullptr;
  // An error stop is recorded by the service manager, and its failure
  // actions (start again after 5 s) apply.
  if (end.stopped)
    SetState(SERVICE_STOPPED);
  else
    SetState(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, static_cast<DWORD>(end.status));
}

// --- in a console

std::atomic<ServiceRun*> consoleRun{nullptr};

// Windows calls this on a thread of its own. TRUE keeps the default handler from ending the
// process on Ctrl-C, so Run() can finish its lines and return.
BOOL WINAPI ConsoleHandler(DWORD) {
  if (ServiceRun* run = consoleRun.load())
    run->Stop();
  return TRUE;
}

int RunInConsole(const ServiceCommand& command) {
  ConsoleEvents events;
  ServiceRun run(command, events);
  consoleRun = &run;
  SetConsoleCtrlHandler(ConsoleHandler, TRUE);
  const RunEnd end = run.Run();
  consoleRun = nullptr;
  // A status of quorl's above 0 is passed on, so 3 gives 3. A failed start (-1), or quorl ending
  // by itself with 0, gives 1, as 0 is kept for a stop that was asked for.
  return end.stopped ? 0 : (end.status > 0 ? end.status : 1);
}

}  // namespace

int RunService(const ServiceCommand& command) {
  // Set before the dispatcher starts, which calls ServiceMain on another thread with no way to
  // hand it a pointer. The reference stays good because this function does not return before the
  // run is over.
  theCommand = &command;
  wchar_t empty[] = L"";
  const SERVICE_TABLE_ENTRYW table[] = {{empty, ServiceMain}, {nullptr, nullptr}};
  // Blocks until the service has stopped.
  if (StartServiceCtrlDispatcherW(table))
    return 0;
  // This one error means that the process was not started by the service manager, so it is run in
  // the console.
  if (GetLastError() != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
    std::fprintf(stderr, "quorl-service: cannot run as a service: %s\n",
                 support::SystemMessage(GetLastError()).c_str());
    return 1;
  }
  return RunInConsole(command);
}

}  // namespace service
