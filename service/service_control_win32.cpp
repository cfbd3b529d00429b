/*
 * Creates, deletes and lists services through the Windows service manager. A service's settings
 * live in its command line: install writes them there as a `run` command, and InstalledCommand
 * parses them back for the list and for telling our services from others. Install checks the port
 * and the name and prepares the folders before it creates the service, so a failure up to there
 * leaves no half-made service. Helpers that can fail return a text, with nothing meaning success,
 * and Fail prints it and gives exit status 1.
 */
#include <aclapi.h>
#include <shellapi.h>
#include <windows.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/event_log.h"
#include "service/launcher.h"
#include "service/port_token.h"
#include "service/service_control.h"
#include "service/windows_command.h"
#include "support/utf8_path.h"
#include "support/win32_text.h"

namespace service {

namespace {

// A service manager's handle, closed when it goes.
class ScHandle {
 public:
  // `h` may be null, as it is after a failed open or create: callers test the object, and the
  // destructor then closes nothing.
  explicit ScHandle(SC_HANDLE h) : h_(h) {}
  ~ScHandle() {
    if (h_)
      CloseServiceHandle(h_);
  }
  // Not copied, since two owners would close the same handle twice.
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  SC_HANDLE h_;
};

// Used both for the service manager's restart action and for the text that install prints, so the
// two agree.
constexpr std::chrono::seconds kRestartAfter{5};
constexpr DWORD kFailureCountReset = 24 * 60 * 60;  // a day, in seconds
// The longest RemoveService waits for the service to stop before it deletes it.
constexpr auto kStopLimit = std::chrono::seconds(30);

int Fail(std::FILE* err, const std::string& text) {
  std::fprintf(err, "quorl-service: %s\n", text.c_str());
  return 1;
}

// Reads the calling thread's last error, so it has to come before another Windows call that could
// overwrite it.
std::string LastText() {
  return support::SystemMessage(GetLastError());
}

// The service manager, or a text that says what to do when it refuses.
std::optional<std::string> OpenManager(DWORD access, SC_HANDLE* manager) {
  *manager = OpenSCManagerW(nullptr, nullptr, access);
  // On success the caller owns the handle and has to close it; the callers here put it in an
  // ScHandle at once.
  if (*manager)
    return std::nullopt;
  if (GetLastError() == ERROR_ACCESS_DENIED)
    return std::string(
        "this needs an administrator: run it in a console opened with "
        "\"Run as administrator\"");
  return "cannot open the service manager: " + LastText();
}

std::string DefaultLogFolder() {
  std::wstring value(MAX_PATH, L'\0');
  const DWORD n =
      GetEnvironmentVariableW(L"ProgramData", value.data(), static_cast<DWORD>(value.size()));
  // When the value fits, `n` is its length without the ending zero: 14 for C:\ProgramData, so 14
  // characters stay. 0 means there is no value, and an `n` not below the size is the room it would
  // need; both empty the string and lead to the fixed folder.
  value.resize(n < value.size() ? n : 0);
  if (value.empty())
    value = L"C:\\ProgramData";
  return support::Utf8FromWide(value) + "\\quorl";
}

// Resolves against the current folder of whoever runs install, because the service later starts
// with another one. The path is also tidied, so C:\a\..\logs becomes C:\logs; if it cannot be
// resolved it comes back as given.
std::string Absolute(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(support::PathFromUtf8(path), error);
  return error ? path : support::Utf8FromPath(full.lexically_normal());
}

// Lets the service's account change what is in `folder` (and what will be).
std::optional<std::string> GrantServiceAccount(const std::string& folder) {
  // Has to live until SetEntriesInAclW has run, as `grant` only points to it.
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  if (!CreateWellKnownSid(WinLocalServiceSid, nullptr, sid, &sidSize))
    return "cannot name the LocalService account: " + LastText();
  std::wstring path = support::WideFromUtf8(folder);
  PACL old = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // `old` points into `descriptor`, so it is not freed by itself, and `descriptor` must stay until
  // the new list has been built from it.
  DWORD status = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, &old, nullptr, &descriptor);
  if (status != ERROR_SUCCESS)
    return "cannot read the rights of " + folder + ": " + support::SystemMessage(status);
  EXPLICIT_ACCESS_W grant{};
  // Reading, writing and deleting, but not changing the folder's rights or its owner.
  grant.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE | FILE_DELETE_CHILD;
  grant.grfAccessMode = GRANT_ACCESS;
  // Files and folders below inherit the entry, which is what covers log files made later.
  grant.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  // With TRUSTEE_IS_SID this field holds a pointer to the SID in place of a name, hence the cast.
  grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
  PACL acl = nullptr;
  // Merges the entry into the present list, so that the rights other accounts have there are kept;
  // a list with this entry alone would replace them.
  status = SetEntriesInAclW(1, &grant, old, &acl);
  if (status == ERROR_SUCCESS)
    status = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, acl, nullptr);
  // Reached on success and on failure alike, so neither block leaks; LocalFree accepts the null
  // `acl` left when the merge failed.
  LocalFree(acl);
  LocalFree(descriptor);
  if (status != ERROR_SUCCESS)
    return "cannot grant LocalService the folder " + folder + ": " + support::SystemMessage(status);
  return std::nullopt;
}

// A folder that is there already is no error, and it is granted to the account just like a new
// one. `what` names the folder's role in the error text.
std::optional<std::string> MakeFolder(const std::string& folder, const char* what) {
  std::error_code error;
  std::filesystem::create_directories(support::PathFromUtf8(folder), error);
  // The second test catches a path that is something other than a folder though no error was set;
  // the message then has no system text and says "not a folder".
  if (error || !std::filesystem::is_directory(support::PathFromUtf8(folder)))
    return fmt::format("cannot make the {} {}: {}", what, folder,
                       error ? error.message() : "not a folder");
  return GrantServiceAccount(folder);
}

// Needs a handle with the right to change the configuration and, for the restart action, to start
// the service; install's handle has all rights. The results of the calls are not used, so a
// setting that is refused does not undo the install.
void Configure(SC_HANDLE service, const std::string& port, const std::string& logDir) {
  std::wstring description = support::WideFromUtf8(
      fmt::format("Runs quorl on {}: polls its RS-485 bus and keeps the log in {}", port, logDir));
  SERVICE_DESCRIPTIONW text{description.data()};
  ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &text);
  // The service manager takes the delay in milliseconds: 5 s becomes 5000.
  const DWORD restart = static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kRestartAfter).count());
  // For the first, second and third failure. Further ones repeat the last entry, so the restarts
  // do not run out; the count goes back to zero after a day without a failure.
  SC_ACTION actions[] = {
      {SC_ACTION_RESTART, restart}, {SC_ACTION_RESTART, restart}, {SC_ACTION_RESTART, restart}};
  SERVICE_FAILURE_ACTIONSW failure{};
  failure.dwResetPeriod = kFailureCountReset;
  // Has to match the number of entries in `actions`.
  failure.cActions = 3;
  failure.lpsaActions = actions;
  ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
  // A stop with an error reported (quorl ended with another status) counts
  // as a failure too, not only a crash of the service.
  SERVICE_FAILURE_ACTIONS_FLAG flag{TRUE};
  ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag);
}

// The settings a service of ours was installed with, from its command line;
// nothing for a service that is not one of ours.
std::optional<ServiceCommand> InstalledCommand(SC_HANDLE manager, const std::wstring& name) {
  ScHandle service(OpenServiceW(manager, name.c_str(), SERVICE_QUERY_CONFIG));
  if (!service)
    return std::nullopt;
  DWORD size = 0;
  // Without a buffer the call fails but sets `size` to the bytes needed. That is more than the
  // structure itself, because the strings it points to lie behind it in the same buffer.
  QueryServiceConfigW(service.get(), nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  // A `size` still 0 means the first call failed for a reason other than the missing buffer.
  if (size == 0 || !QueryServiceConfigW(service.get(), config, size, &size))
    return std::nullopt;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(config->lpBinaryPathName, &count);
  if (!argv)
    return std::nullopt;
  std::vector<std::string> args;
  // Starts at 1, as argv[0] is the program's path, which install put in front of the arguments.
  for (int i = 1; i < count; ++i)
    args.push_back(support::Utf8FromWide(argv[i]));
  LocalFree(argv);
  const CommandRead read = ReadCommandLine(args);
  // The command line decides: one that does not parse, or parses to another action, is not from
  // our install.
  if (read.error || read.command.action != Action::kRun)
    return std::nullopt;
  return read.command;
}

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_RUNNING:
      return "running";
    case SERVICE_STOPPED:
      return "stopped";
    case SERVICE_START_PENDING:
      return "starting";
    case SERVICE_STOP_PENDING:
      return "stopping";
    // What is left are the paused state and the two on the way into and out of it.
    default:
      return "paused";
  }
}

// The names of the quorl services there are, with their states.
std::vector<std::pair<std::wstring, DWORD>> QuorlServices(SC_HANDLE manager) {
  std::vector<std::pair<std::wstring, DWORD>> found;
  DWORD needed = 0, count = 0, resume = 0;
  // Asks only for the size: with no buffer it fails and sets `needed`.
  EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0,
                        &needed, &count, &resume, nullptr);
  std::vector<BYTE> buffer(needed);
  // The list has to be read from its start again, whatever the first call left here.
  resume = 0;
  if (!EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                             buffer.data(), needed, &needed, &count, &resume, nullptr))
    return found;
  const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    // Copied, because lpServiceName points into `buffer`, which goes when the function returns.
    const std::wstring name = services[i].lpServiceName;
    // The prefix is the cheap test and comes first, so that only a few services are opened and
    // have their command lines parsed. The second test leaves out a foreign service that merely
    // has such a name.
    if (name.starts_with(L"quorl-") && InstalledCommand(manager, name))
      found.emplace_back(name, services[i].ServiceStatusProcess.dwCurrentState);
  }
  return found;
}

}  // namespace

int InstallService(const ServiceCommand& given, std::FILE* out, std::FILE* err) {
  const std::optional<std::string> token = PortToken(given.port);
  if (!token)
    return Fail(err, fmt::format("{} is neither a COM name (COM3) nor a device path (\\\\.\\COM10)",
                                 given.port));
  SC_HANDLE opened = nullptr;
  if (const std::optional<std::string> refused = OpenManager(
          SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_ENUMERATE_SERVICE, &opened))
    return Fail(err, *refused);
  const ScHandle manager(opened);
  const std::string name = ServiceName(*token);
  // Only whether it opens matters; the temporary handle is closed again as soon as the condition
  // has been evaluated.
  if (ScHandle(
          OpenServiceW(manager.get(), support::WideFromUtf8(name).c_str(), SERVICE_QUERY_STATUS)))
    return Fail(err, fmt::format("the service {} exists already; remove it first with: "
                                 "quorl-service remove {}",
                                 name, given.port));

  // From here on `command` is what the service will run with, and `given` what the user typed. The
  // paths are made full before they go into the command line.
  ServiceCommand command = given;
  command.action = Action::kRun;
  command.logDir = Absolute(given.logDir.value_or(DefaultLogFolder()));
  if (given.metricsFile)
    command.metricsFile = Absolute(*given.metricsFile);
  if (const std::optional<std::string> error = MakeFolder(*command.logDir, "log folder"))
    return Fail(err, *error);
  std::optional<std::string> metricsFolder;
  if (command.metricsFile) {
    // The rights go to the folder, so the metrics file need not exist yet. The name is kept
    // outside the block for the summary at the end.
    metricsFolder =
        support::Utf8FromPath(support::PathFromUtf8(*command.metricsFile).parent_path());
    if (const std::optional<std::string> error = MakeFolder(*metricsFolder, "metrics folder"))
      return Fail(err, *error);
  }

  const std::string program = OwnProgramPath();
  // The program's path goes first, as Windows expects of a command line; WindowsCommandLine then
  // joins the parts into one text.
  std::vector<std::string> line = {program};
  for (std::string& arg : RunArguments(command))
    line.push_back(std::move(arg));
  // SERVICE_ALL_ACCESS is for the handle returned here, which Configure uses. The three nulls
  // stand for no load order group, no tag and no dependencies.
  const ScHandle service(
      CreateServiceW(manager.get(), support::WideFromUtf8(name).c_str(),
                     support::WideFromUtf8("quorl on " + given.port).c_str(), SERVICE_ALL_ACCESS,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                     support::WideFromUtf8(WindowsCommandLine(line)).c_str(), nullptr, nullptr,
                     nullptr, support::WideFromUtf8(kServiceAccount).c_str(), L""));
  if (!service)
    return Fail(err, fmt::format("cannot create the service {}: {}", name, LastText()));
  Configure(service.get(), given.port, *command.logDir);
  // Only a warning: the service exists by now, and what is missing is the text of its messages, so
  // the exit status stays 0.
  if (const support::Error error = AddEventSource(program))
    std::fprintf(err, "quorl-service: its messages will lack their text in the event log: %s\n",
                 error.Message().c_str());

  std::fprintf(out, "Created the service %s (\"quorl on %s\"), started at boot as %s:\n",
               name.c_str(), given.port.c_str(), kServiceAccount);
  std::fprintf(out, "  quorl.exe -com %s -baud %d\n", given.port.c_str(), command.baud);
  std::fprintf(out, "  its log: %s\\quorl-%s-YYYY-MM-DD.log, kept %d days\n",
               command.logDir->c_str(), token->c_str(), command.keepDays);
  // Without a bus name the port's token is shown, the same value that ServiceRun falls back to.
  if (command.metricsFile)
    std::fprintf(out, "  its figures: %s, bus \"%s\"\n", command.metricsFile->c_str(),
                 command.bus.value_or(*token).c_str());
  std::fprintf(out, "  LocalService may write: %s%s%s\n", command.logDir->c_str(),
               metricsFolder ? " and " : "", metricsFolder ? metricsFolder->c_str() : "");
  std::fprintf(out, "  if quorl fails, it is started again after %lld s\n",
               static_cast<long long>(kRestartAfter.count()));
  std::fprintf(out, "Start it now with: sc start %s\n", name.c_str());
  return 0;
}

int RemoveService(const ServiceCommand& command, std::FILE* out, std::FILE* err) {
  const std::optional<std::string> token = PortToken(command.port);
  if (!token)
    return Fail(err, fmt::format("{} is neither a COM name (COM3) nor a device path (\\\\.\\COM10)",
                                 command.port));
  SC_HANDLE opened = nullptr;
  if (const std::optional<std::string> refused =
          OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE, &opened))
    return Fail(err, *refused);
  const ScHandle manager(opened);
  const std::string name = ServiceName(*token);
  // The rights cover the three steps that follow: stopping, asking for the state and deleting.
  const ScHandle service(OpenServiceW(manager.get(), support::WideFromUtf8(name).c_str(),
                                      SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service) {
    // Told apart from other failures, so that a mistyped port gives a plain answer.
    if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
      return Fail(err, fmt::format("there is no service {}", name));
    return Fail(err, fmt::format("cannot open the service {}: {}", name, LastText()));
  }
  SERVICE_STATUS status{};
  // The result is not needed: a service that is already stopped refuses the control, and the loop
  // below reads its state in any case.
  ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
  // Asks every 200 ms, until the service has stopped, the question fails or 30 s are over. The
  // delete is tried in each case; Windows only marks a service that still runs, and removes it
  // once it has stopped and its handles are closed.
  while (QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (!DeleteService(service.get()))
    return Fail(err, fmt::format("cannot delete the service {}: {}", name, LastText()));
  // The source goes with the last service that uses it.
  bool others = false;
  // The service just deleted can still be listed, since `service` holds it open, so its own name
  // does not count as another.
  for (const auto& [other, state] : QuorlServices(manager.get()))
    others = others || other != support::WideFromUtf8(name);
  if (!others)
    RemoveEventSource();
  std::fprintf(out, "Removed the service %s; its log files stay.\n", name.c_str());
  return 0;
}

int ListServices(std::FILE* out, std::FILE* err) {
  SC_HANDLE opened = nullptr;
  if (const std::optional<std::string> refused =
          OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE, &opened))
    return Fail(err, *refused);
  const ScHandle manager(opened);
  const auto services = QuorlServices(manager.get());
  // No services is an answer and not a failure: the status is still 0.
  if (services.empty())
    std::fprintf(out, "No quorl service.\n");
  for (const auto& [name, state] : services) {
    const std::optional<ServiceCommand> command = InstalledCommand(manager.get(), name);
    // The question mark stands in when the command line names no log folder.
    std::fprintf(out, "%s  %s  port %s  log %s\n", support::Utf8FromWide(name).c_str(),
                 StateName(state), command->port.c_str(), command->logDir.value_or("?").c_str());
  }
  return 0;
}

}  // namespace service
