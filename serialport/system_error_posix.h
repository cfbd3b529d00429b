#pragma once

#include <cerrno>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "support/error.h"

namespace serialport::detail {

// "<what failed>: <the system's own text for errno>".
inline support::Error SystemError(std::string_view what, int errnoValue) {
  return support::Error(fmt::format("{}: {}", what, std::generic_category().message(errnoValue)));
}

// Requests that a pseudo-terminal or an adapter without the feature refuses.
inline bool IsNotSupported(int errnoValue) {
  return errnoValue == ENOTTY || errnoValue == EINVAL;
}

}  // namespace serialport::detail
