#include "tools/bussim/sim_log.h"

#include <chrono>
#include <ctime>
#include <string>

#include <fmt/format.h>

namespace bussim {

void SimLog::Line(std::string_view text) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const std::string line = fmt::format("{:02}:{:02}:{:02}.{:03} {}\n", local.tm_hour, local.tm_min,
                                       local.tm_sec, millis, text);
  // A reader that went away must not stop the bus: write errors are ignored.
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace bussim
