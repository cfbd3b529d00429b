// Log lines on Windows: standard error is a pipe here, which must receive the
// UTF-8 bytes unchanged, one bare line feed at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/common/log_stamp.h"
#include "tests/support/log_line_child.h"

namespace {

struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle)
      ::CloseHandle(handle);
  }
};

// The child program lies beside this test program.
std::wstring ChildPath() {
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"log_line_child.exe";
}

// Runs the child with standard error into a pipe; returns what came through.
std::string ChildStderr() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  EXPECT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  HandleCloser closeRead{readEnd};
  HandleCloser closeWrite{writeEnd};
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  std::wstring path = ChildPath();
  std::wstring commandLine = L"\"" + path + L"\"";
  const BOOL started = ::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
  EXPECT_TRUE(started) << "CreateProcess failed: " << ::GetLastError();
  if (!started)
    return {};
  HandleCloser closeProcess{process.hProcess};
  HandleCloser closeThread{process.hThread};
  ::CloseHandle(std::exchange(closeWrite.handle, nullptr));  // EOF once the child ends

  std::string out;
  char buf[512];
  DWORD got = 0;
  while (::ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0)
    out.append(buf, got);
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  EXPECT_EQ(status, 0u);
  return out;
}

TEST(StderrOnWindows, ChineseLineReachesAPipeAsUtf8Bytes) {
  const std::string out = ChildStderr();
  constexpr std::size_t kStamp = fixtures::kStampLength;
  ASSERT_EQ(out.size(), kStamp + kChildLogMessage.size() + 1) << out;
  EXPECT_EQ(out.substr(kStamp), std::string(kChildLogMessage) + "\n");
  EXPECT_EQ(out[4], '/');
  EXPECT_EQ(out[13], ':');
}

}  // namespace
