#pragma once

#include <utility>

namespace support {

// Owns one of the system's handles, closed when this goes: a descriptor on
// POSIX (owned_fd_posix.h), a HANDLE on Windows (owned_handle_win32.h).
// `Traits` gives the value that means none, whether a value is a handle, and
// how to close one.
template <class Traits>
class Owned {
 public:
  using Value = typename Traits::Value;

  Owned() = default;
  explicit Owned(Value value) : value_(value) {}
  Owned(Owned&& other) noexcept : value_(other.Release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      Close();
      value_ = other.Release();
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { Close(); }

  Value Get() const { return value_; }
  explicit operator bool() const { return Traits::IsHandle(value_); }

  // Gives the handle up without closing it.
  Value Release() { return std::exchange(value_, Traits::kNone); }

  // Closes the handle now; false (errno or GetLastError says why) when the
  // system refuses. The handle is let go either way: no system hands it out
  // again after a failed close (POSIX's close frees it whatever it reports).
  bool Close() {
    if (!*this)
      return true;
    return Traits::Close(Release());
  }

 private:
  Value value_ = Traits::kNone;
};

}  // namespace support
