#pragma once

#include <windows.h>

#include "support/owned.h"

namespace support {

// CreateFile reports failure as INVALID_HANDLE_VALUE and CreateEvent as null;
// both count as no handle.
struct HandleTraits {
  using Value = HANDLE;
  static constexpr HANDLE kNone = nullptr;
  static bool IsHandle(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
  }
  static bool Close(HANDLE handle) { return ::CloseHandle(handle) != FALSE; }
};

// A kernel object's handle, closed when this goes.
using OwnedHandle = Owned<HandleTraits>;

}  // namespace support
