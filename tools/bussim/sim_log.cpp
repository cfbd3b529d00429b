#include "tools/bussim/sim_log.h"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "support/local_time.h"

namespace bussim {

void SimLog::Line(std::string_view text) {
  const auto now = std::chrono::system_clock::now();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now - seconds).count();
  const support::LocalTime local = support::LocalTimeOf(seconds);
  const std::string line = fmt::format("{:02}:{:02}:{:02}.{:03} {}\n", local.hour, local.minute,
                                       local.second, millis, text);
  // A reader that went away must not stop the bus: write errors are ignored.
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace bussim
