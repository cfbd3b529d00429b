#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/error.h"

namespace service {

// A log file opened for appending. On Windows it is shared for reading,
// writing and deleting, so that a follower, an editor or the clean-up can
// open, or remove, it meanwhile.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // Writes all of `bytes` at the end of the file.
  virtual support::Error Append(std::string_view bytes) = 0;
};

// Opens the file at `path` (UTF-8), made when it is not there. One source
// per platform.
std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, support::Error* error);

}  // namespace service
