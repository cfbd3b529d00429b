/*
 * Opens, reads and looks up followed log files through Win32 calls. Here the name is opened first
 * and the handle then asked what it is, with the identity taken from that same handle. Reads and
 * sizes go through the held handle, whose file pointer marks where the next Read starts, so a
 * positioned read has to put it back. Looking at a name opens a second, short-lived handle, whose
 * identity the follower compares with the held one.
 */
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "report/follow/followed_file.h"
#include "support/owned_handle_win32.h"
#include "support/win32_text.h"

namespace report {

namespace {

// Shared for deletion too, so that a rotation may rename or remove the file
// while it is followed, as it may on other systems.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A folder that is not there counts as a missing file, so both are waited for rather than
// reported.
bool IsMissing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

support::Error LastError() {
  return support::Error(support::SystemMessage(GetLastError()));
}

// OPEN_EXISTING: following a name never creates the file. On failure the callers read GetLastError
// for the reason.
HANDLE OpenShared(const std::string& path, DWORD access) {
  return CreateFileW(support::WideFromUtf8(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IdentityOf(HANDLE h, FileIdentity* identity, std::uint64_t* size) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info))
    return false;
  identity->volume = info.dwVolumeSerialNumber;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. A high half of 1
  // and a low half of 5 give 4294967301.
  identity->index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  *size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  return true;
}

class Win32FollowedFile : public FollowedFile {
 public:
  Win32FollowedFile(support::OwnedHandle handle, FileIdentity identity)
      : handle_(std::move(handle)), identity_(identity) {}

  std::size_t Read(std::span<char> buffer, support::Error* error) override {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a larger buffer is filled only up to 1 GiB; the returned
    // count tells the caller how much came.
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1U << 30));
    if (!ReadFile(handle_.Get(), buffer.data(), wanted, &got, nullptr)) {
      *error = LastError();
      return 0;
    }
    return got;
  }

  std::size_t ReadAt(std::uint64_t offset, std::span<char> buffer, support::Error* error) override {
    // A read at an offset moves a synchronous handle's file pointer: it is
    // put back where the next Read starts.
    LARGE_INTEGER none{};
    LARGE_INTEGER here{};
    if (!SetFilePointerEx(handle_.Get(), none, &here, FILE_CURRENT)) {
      *error = LastError();
      return 0;
    }
    OVERLAPPED at{};
    // The offset travels as two 32-bit halves: 4294967301 becomes 5 here and 1 in OffsetHigh.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1U << 30));
    // With an OVERLAPPED offset at or past the end, ReadFile fails with ERROR_HANDLE_EOF instead
    // of succeeding with 0 bytes; that counts as a read of nothing.
    const bool read = ReadFile(handle_.Get(), buffer.data(), wanted, &got, &at) ||
                      GetLastError() == ERROR_HANDLE_EOF;
    if (!read)
      *error = LastError();
    // The pointer is put back even after a failed read, and then the read's error is kept over one
    // from the seek.
    if (support::Error back = Seek(static_cast<std::uint64_t>(here.QuadPart)); back && read)
      *error = std::move(back);
    // An error already in `*error` from an earlier call gives 0 here as well.
    return *error ? 0 : got;
  }

  support::Error Seek(std::uint64_t offset) override {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle_.Get(), to, nullptr, FILE_BEGIN))
      return LastError();
    return {};
  }

  FileIdentity Identity() const override { return identity_; }

  std::uint64_t Size(support::Error* error) const override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_.Get(), &size)) {
      *error = LastError();
      return 0;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
  }

 private:
  support::OwnedHandle handle_;
  FileIdentity identity_;
};

}  // namespace

NameState LookAtName(const std::string& path) {
  // No access asked: enough to read the file's identity, and never refused
  // for a file another program holds open.
  const support::OwnedHandle h(OpenShared(path, 0));
  if (!h) {
    // Kept in a variable because both the test and the message need it, and a later call may
    // overwrite it.
    const DWORD code = GetLastError();
    if (IsMissing(code))
      return {};
    return {NameState::Kind::kFailed, {}, 0, support::Error(support::SystemMessage(code))};
  }
  NameState state{NameState::Kind::kFile, {}, 0, {}};
  if (!IdentityOf(h.Get(), &state.identity, &state.size))
    state = {NameState::Kind::kFailed, {}, 0, LastError()};
  return state;
}

std::vector<std::string> FilesMatching(const std::string& pattern, support::Error* error) {
  const std::wstring wide = support::WideFromUtf8(pattern);
  std::vector<std::string> files;
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileW(wide.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    // A pattern that matches nothing is reported as a missing file, which leaves the list empty
    // and sets no error.
    if (const DWORD code = GetLastError(); !IsMissing(code))
      *error = support::Error(support::SystemMessage(code));
    return files;
  }
  const std::filesystem::path folder = std::filesystem::path(wide).parent_path();
  // FindFirstFileW has already filled in the first match, so it is handled before the next is
  // asked for. `cFileName` is a bare name, hence the folder put before it.
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      files.push_back(support::Utf8FromWide((folder / found.cFileName).wstring()));
  } while (FindNextFileW(find, &found));
  // A search handle is closed with FindClose, not with CloseHandle as a file's is.
  FindClose(find);
  return files;
}

FollowedFile::Opened FollowedFile::Open(const std::string& path) {
  Opened opened;
  support::OwnedHandle h(OpenShared(path, GENERIC_READ));
  if (!h) {
    const DWORD code = GetLastError();
    if (IsMissing(code))
      opened.missing = true;
    else
      opened.error = support::Error(support::SystemMessage(code));
    return opened;
  }
  // A pipe or a console named as the log is waited out as a missing file.
  if (const DWORD type = GetFileType(h.Get()); type != FILE_TYPE_DISK) {
    opened.missing = true;
    // Whatever is neither a disk file nor a pipe is told as a device, an unknown type included.
    opened.notAFile = type == FILE_TYPE_PIPE ? NameState::Kind::kPipe : NameState::Kind::kDevice;
    return opened;
  }
  FileIdentity identity;
  std::uint64_t size = 0;
  // Asked of the open handle rather than the name, so the identity belongs to the file that will
  // be read even if the name has moved on.
  if (!IdentityOf(h.Get(), &identity, &size)) {
    opened.error = LastError();
    return opened;
  }
  opened.file = std::make_unique<Win32FollowedFile>(std::move(h), identity);
  return opened;
}

}  // namespace report
