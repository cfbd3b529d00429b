#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "report/follow/stop_request.h"
#include "support/error.h"

namespace report {

// What one read of a followed log gave.
struct FollowRead {
  enum class Kind {
    kBytes,       // `size` bytes are in the buffer
    kNothingNew,  // everything written so far has been read: wait
    kNewText,     // the text so far is whole (the file was rotated): what follows is
                  // another file, with a byte-order mark of its own
    kNotAFile,    // nothing new; the name stands for something that is not a
                  // file (`error` says what), which is waited out as a missing
                  // file is: told once each time something else is put there
    kEnded,       // standard input ended
    kFailed,      // `error` says why
  };
  Kind kind = Kind::kNothingNew;
  std::size_t size = 0;
  support::Error error;
};

// A log read as it grows: first what it holds, then what is written to it.
// No byte is handed over twice.
class FollowSource {
 public:
  virtual ~FollowSource() = default;
  // Never waits.
  virtual FollowRead Read(std::span<char> buffer) = 0;
  // Waits up to `timeout` for something new, or until a stop is requested.
  virtual void Wait(std::chrono::milliseconds timeout) = 0;
};

struct FileFollowTimes {
  // How often a file is looked at when nothing new came and the system did
  // not tell of a change (file_watch.h): how late a line can be seen where
  // it cannot tell, against what a quiet log costs.
  std::chrono::milliseconds look = std::chrono::milliseconds(200);
  // After a rename, the old file is read on until the new one has data or the
  // old one has been quiet this long: quorl cannot open its standard error
  // again, so it goes on writing the renamed file until it is restarted.
  std::chrono::milliseconds oldFileQuiet = std::chrono::seconds(5);
};

// Follows the file a name stands for, as `tail -F` does: a file that is not
// there yet, or a FIFO, device or socket in its place, is waited for; one
// renamed is read to its end and then the new one under the name. What is
// under the position is checked before reading on (file_fingerprint.h): a
// file emptied or written anew is read from its start, one cut short from
// its new end, and no byte is handed over twice.
std::unique_ptr<FollowSource> FollowFile(std::string path, StopRequest& stop,
                                         FileFollowTimes times = {});

// Follows standard input (`in`, nothing read from it yet) until it ends; one
// source per platform.
std::unique_ptr<FollowSource> FollowStdin(std::FILE* in, StopRequest& stop);

// Follows the pipe a name stands for (a FIFO, or `<(command)` in a shell) as
// standard input is, until its writers have gone; opened without waiting for
// a writer. Null, with the reason in `error`, when it cannot be opened.
std::unique_ptr<FollowSource> FollowPipe(const std::string& path, StopRequest& stop,
                                         support::Error* error);

}  // namespace report
