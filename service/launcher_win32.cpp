/*
 * Starts quorl and the follower as child processes joined to the service by pipes, and wraps each
 * in an object for reading or writing, waiting and ending. ProgramLauncher makes one job object
 * and gives it to a Win32Launcher, whose two start methods make a pipe, call StartChild and keep
 * the service's end. The child's end closes in the service as the start method returns, which lets
 * a pipe end when the child does. The launcher holds the job handle, so it must outlive the
 * children: closing it ends them.
 */
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "service/launcher.h"
#include "service/windows_command.h"
#include "support/utf8_path.h"
#include "support/win32_text.h"

namespace service {

namespace {

// Call it before any other system call, which could replace the code that GetLastError reads.
support::Error LastError(const char* what) {
  return support::Error(std::string(what) + ": " + support::SystemMessage(GetLastError()));
}

// A handle closed when it goes.
class Handle {
 public:
  Handle() = default;
  // CreateFileW reports failure as INVALID_HANDLE_VALUE and other calls as null; folding both into
  // null leaves one test for callers.
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { Reset(); }
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void Reset() {
    if (h_)
      CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// Handles are made inheritable only while one child is created, under this
// lock, so that a child never holds another's pipe (quorl's would then never
// end for the service).
std::mutex& CreationLock() {
  static std::mutex lock;
  return lock;
}

struct Child {
  Handle process;
};

// Starts `program` with the three standard handles given, in `job`,
// without a console window of its own.
support::Error StartChild(HANDLE job, const std::wstring& program, const std::string& commandLine,
                          HANDLE in, HANDLE out, HANDLE err, Child* child) {
  // CreateProcessW may write into its command line, so it gets a modifiable buffer of its own.
  std::wstring line = support::WideFromUtf8(commandLine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  {
    std::lock_guard lock(CreationLock());
    // The same handle may come twice, such as the null device for input and output; setting or
    // clearing its flag again changes nothing.
    for (HANDLE h : {in, out, err})
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    // TRUE passes on each handle that is inheritable at this moment, not just these three, which
    // is why the flags are cleared again below.
    const BOOL made =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    // Read now, since clearing the flags below could replace it.
    const DWORD code = GetLastError();
    for (HANDLE h : {in, out, err})
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    if (!made)
      return support::Error(support::Utf8FromWide(program) + ": " + support::SystemMessage(code));
  }
  Handle thread(info.hThread);
  child->process = Handle(info.hProcess);
  // In the job before it runs a single instruction, so nothing it starts escapes.
  if (!AssignProcessToJobObject(job, info.hProcess)) {
    // The message is made before TerminateProcess can change the last error. The program is still
    // suspended, so it ends without having run.
    const support::Error error = LastError("cannot put the program in the service's job");
    TerminateProcess(info.hProcess, 1);
    return error;
  }
  ResumeThread(info.hThread);
  return {};
}

Handle NullDevice() {
  return Handle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr));
}

// Meaningful once the process has ended, so both callers wait first; a running one would give
// STILL_ACTIVE (259).
int ExitStatus(HANDLE process) {
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

class Win32Quorl : public QuorlProcess {
 public:
  Win32Quorl(Child child, Handle errRead)
      : child_(std::move(child)), errRead_(std::move(errRead)) {}
  ~Win32Quorl() override { End(); }

  // Blocks until bytes come or the pipe ends. Every failure gives 0, so the reader sees just an
  // end.
  std::size_t Read(std::span<char> buffer) override {
    DWORD n = 0;
    if (!ReadFile(errRead_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr))
      return 0;  // the pipe has ended: quorl has
    return n;
  }
  void End() override { TerminateProcess(child_.process.get(), 1); }
  int Wait() override {
    WaitForSingleObject(child_.process.get(), INFINITE);
    return ExitStatus(child_.process.get());
  }

 private:
  Child child_;
  Handle errRead_;
};

class Win32Follower : public FollowerProcess {
 public:
  Win32Follower(Child child, Handle inWrite)
      : child_(std::move(child)), inWrite_(std::move(inWrite)) {}
  ~Win32Follower() override { End(); }

  support::Error Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD n = 0;
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      if (!WriteFile(inWrite_.get(), bytes.data(), size, &n, nullptr))
        return LastError("the follower's input");
      bytes.remove_prefix(n);
    }
    return {};
  }
  // The follower did not inherit this end, so closing it here gives the follower its end of input
  // and lets it finish by itself. A later Write fails.
  void CloseInput() override { inWrite_.Reset(); }
  std::optional<int> WaitFor(std::chrono::milliseconds limit) override {
    if (WaitForSingleObject(child_.process.get(), static_cast<DWORD>(limit.count())) !=
        WAIT_OBJECT_0)
      return std::nullopt;
    return ExitStatus(child_.process.get());
  }
  void End() override { TerminateProcess(child_.process.get(), 1); }

 private:
  Child child_;
  Handle inWrite_;
};

class Win32Launcher : public Launcher {
 public:
  Win32Launcher(ProgramSettings settings, Handle job)
      : settings_(std::move(settings)), job_(std::move(job)) {}

  std::unique_ptr<QuorlProcess> StartQuorl(support::Error* error) override {
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0)) {
      *error = LastError("cannot make a pipe for quorl");
      return nullptr;
    }
    // `errWrite` closes on return. If it stayed open here, the pipe would still have a writer
    // after quorl's end, and Read would wait forever.
    Handle errRead(read), errWrite(write);
    const Handle null = NullDevice();
    const std::wstring program = Program("quorl.exe");
    Child child;
    *error = StartChild(job_.get(), program,
                        WindowsCommandLine({support::Utf8FromWide(program), "-com", settings_.port,
                                            "-baud", std::to_string(settings_.baud)}),
                        null.get(), null.get(), errWrite.get(), &child);
    if (*error)
      return nullptr;
    return std::make_unique<Win32Quorl>(std::move(child), std::move(errRead));
  }

  std::unique_ptr<FollowerProcess> StartFollower(support::Error* error) override {
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0)) {
      *error = LastError("cannot make a pipe for the follower");
      return nullptr;
    }
    // `inRead` closes on return, so that Write fails once the follower is gone instead of filling
    // a pipe with no reader.
    Handle inRead(read), inWrite(write);
    const Handle null = NullDevice();
    const std::wstring program = Program("quorl-report.exe");
    std::vector<std::string> args = {support::Utf8FromWide(program), "--follow", "-", "--bus",
                                     settings_.bus};
    if (settings_.metricsFile)
      args.insert(args.end(), {"--metrics-file", *settings_.metricsFile});
    Child child;
    // Its status lines and errors go nowhere: a pipe nobody reads would fill.
    *error = StartChild(job_.get(), program, WindowsCommandLine(args), inRead.get(), null.get(),
                        null.get(), &child);
    if (*error)
      return nullptr;
    return std::make_unique<Win32Follower>(std::move(child), std::move(inWrite));
  }

 private:
  std::wstring Program(const char* name) const {
    return (support::PathFromUtf8(settings_.folder) / name).wstring();
  }

  ProgramSettings settings_;
  Handle job_;
};

}  // namespace

std::unique_ptr<Launcher> ProgramLauncher(const ProgramSettings& settings, support::Error* error) {
  // The handle is not inheritable, so the children cannot keep the job open, and the end of the
  // service, even by a crash, closes it.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                       sizeof limits)) {
    *error = LastError("cannot make a job object");
    return nullptr;
  }
  return std::make_unique<Win32Launcher>(settings, std::move(job));
}

std::string OwnProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result equal to the size means the path was cut: one of 300 characters fills the first
    // 260, then fits after doubling to 520. A failure gives 0 and so an empty string.
    if (n < path.size()) {
      path.resize(n);
      return support::Utf8FromWide(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string OwnProgramFolder() {
  return support::Utf8FromPath(support::PathFromUtf8(OwnProgramPath()).parent_path());
}

}  // namespace service
