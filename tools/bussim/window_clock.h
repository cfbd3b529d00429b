#pragma once

#include "tools/bussim/line_timing.h"
#include "tools/bussim/options.h"

namespace bussim {

// When a periodic window opens and closes: the first time `every` after the
// origin, then every `every` on that grid, each time for `length`.
class WindowClock {
 public:
  WindowClock(PeriodicWindow window, SteadyTime origin)
      : window_(window), opens_(origin + window.every) {}

  bool IsOpen() const { return open_; }
  std::chrono::nanoseconds Length() const { return window_.length; }

  // When it opens next, or closes while open.
  SteadyTime NextChange() const { return open_ ? opens_ + window_.length : opens_; }

  // Makes the change due by `now`, one at a time; false when none is.
  bool Step(SteadyTime now) {
    if (now < NextChange())
      return false;
    if (open_)
      opens_ += window_.every;
    open_ = !open_;
    return true;
  }

 private:
  PeriodicWindow window_;
  SteadyTime opens_;  // of the window open now, or of the next one
  bool open_ = false;
};

}  // namespace bussim
