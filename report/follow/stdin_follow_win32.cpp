#include <io.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "report/follow/follow_source.h"
#include "support/owned_handle_win32.h"
#include "support/win32_text.h"

namespace report {

namespace {

// Windows cannot wait for a pipe or a console to have bytes: a thread of its
// own reads standard input and hands over what it read. The follower's waits
// take the event it sets beside the stop request's.
class StdinFollower : public FollowSource {
 public:
  // `owned`: the input when it was opened by name, closed here.
  StdinFollower(HANDLE input, support::OwnedHandle owned, StopRequest& stop)
      : stop_(stop),
        input_(input),
        owned_(std::move(owned)),
        ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (ready_)
      thread_ = support::OwnedHandle(
          CreateThread(nullptr, 0, &StdinFollower::ThreadMain, this, 0, nullptr));
    if (!ready_ || !thread_)
      error_ = support::Error(support::SystemMessage(GetLastError()));
  }

  // The thread is gone before the event and the input are closed.
  ~StdinFollower() override {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    room_.notify_all();
    if (thread_) {
      // A read under way waits for input that may never come.
      while (WaitForSingleObject(thread_.Get(), 50) == WAIT_TIMEOUT)
        CancelSynchronousIo(thread_.Get());
    }
  }

  FollowRead Read(std::span<char> buffer) override {
    std::unique_lock lock(mutex_);
    if (!pending_.empty()) {
      const std::size_t n = std::min(buffer.size(), pending_.size());
      std::memcpy(buffer.data(), pending_.data(), n);
      pending_.erase(0, n);
      if (pending_.empty() && !ended_)
        ResetEvent(ready_.Get());
      lock.unlock();
      room_.notify_all();
      return {FollowRead::Kind::kBytes, n, {}};
    }
    if (error_)
      return {FollowRead::Kind::kFailed, 0, error_};
    if (ended_)
      return {FollowRead::Kind::kEnded, 0, {}};
    return {};
  }

  void Wait(std::chrono::milliseconds timeout) override {
    const HANDLE both[] = {ready_.Get(), reinterpret_cast<HANDLE>(stop_.WaitHandle())};
    WaitForMultipleObjects(2, both, FALSE, static_cast<DWORD>(timeout.count()));
  }

 private:
  // What the reading thread may hold before it waits for the follower.
  static constexpr std::size_t kMaxPending = std::size_t{1} << 20;

  static DWORD WINAPI ThreadMain(void* self) {
    static_cast<StdinFollower*>(self)->ReadToEnd();
    return 0;
  }

  void ReadToEnd() {
    std::vector<char> chunk(std::size_t{64} << 10);
    for (;;) {
      DWORD got = 0;
      const BOOL ok =
          ReadFile(input_, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr);
      const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
      std::unique_lock lock(mutex_);
      if (closing_)
        return;
      if (!ok || got == 0) {
        // A pipe whose writer has gone ends with ERROR_BROKEN_PIPE.
        if (!ok && code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF)
          error_ = support::Error(support::SystemMessage(code));
        ended_ = true;
        SetEvent(ready_.Get());
        return;
      }
      room_.wait(lock, [this] { return pending_.size() < kMaxPending || closing_; });
      if (closing_)
        return;
      pending_.append(chunk.data(), got);
      SetEvent(ready_.Get());
    }
  }

  StopRequest& stop_;
  HANDLE input_;
  support::OwnedHandle owned_;  // input_, when it was opened by name
  support::OwnedHandle ready_;  // set while there is something to hand over, or the end
  support::OwnedHandle thread_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::string pending_;
  bool ended_ = false;
  bool closing_ = false;
  support::Error error_;
};

}  // namespace

std::unique_ptr<FollowSource> FollowStdin(std::FILE* in, StopRequest& stop) {
  return std::make_unique<StdinFollower>(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in))),
                                         support::OwnedHandle(), stop);
}

std::unique_ptr<FollowSource> FollowPipe(const std::string& path, StopRequest& stop,
                                         support::Error* error) {
  support::OwnedHandle pipe(CreateFileW(support::WideFromUtf8(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!pipe) {
    *error = support::Error(support::SystemMessage(GetLastError()));
    return nullptr;
  }
  const HANDLE input = pipe.Get();
  return std::make_unique<StdinFollower>(input, std::move(pipe), stop);
}

}  // namespace report
