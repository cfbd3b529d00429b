// Linux: a process's start time is in /proc/PID/stat, in clock ticks since
// boot, and the boot time in /proc/stat, in seconds since 1970.
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "serialport/process_start.h"

namespace serialport::detail {
namespace {

using std::chrono::system_clock;

// Fields of /proc/PID/stat after the command name, counted from 0: the
// process's state is 0, its start time (field 22 of the whole line) is 19.
constexpr int kStartTimeField = 19;

std::optional<unsigned long long> ParseNumber(std::string_view text) {
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path);
  if (!in)
    return std::nullopt;
  std::string text(std::istreambuf_iterator<char>(in), {});
  return in.bad() ? std::nullopt : std::optional(std::move(text));
}

// The start time in clock ticks since boot. The command name comes in
// parentheses and may itself hold spaces and parentheses, so the fields are
// counted from the last ')'.
std::optional<unsigned long long> StartTicks(pid_t pid) {
  const std::optional<std::string> stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  if (!stat)
    return std::nullopt;
  const std::size_t nameEnd = stat->rfind(')');
  if (nameEnd == std::string::npos)
    return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(nameEnd + 1);
  for (int field = 0;; ++field) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos)
      return std::nullopt;
    rest.remove_prefix(start);
    const std::string_view word = rest.substr(0, rest.find_first_of(" \n"));
    if (field == kStartTimeField)
      return ParseNumber(word);
    rest.remove_prefix(word.size());
  }
}

std::optional<system_clock::time_point> BootTime() {
  std::ifstream in("/proc/stat");
  constexpr std::string_view kBootLine = "btime ";
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(kBootLine))
      continue;
    const std::optional<unsigned long long> seconds =
        ParseNumber(std::string_view(line).substr(kBootLine.size()));
    if (!seconds)
      return std::nullopt;
    return system_clock::time_point(std::chrono::seconds(*seconds));
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProcessStart> ProcessStartTime(pid_t pid) {
  const std::optional<unsigned long long> ticks = StartTicks(pid);
  const std::optional<system_clock::time_point> booted = BootTime();
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (!ticks || !booted || hz <= 0)
    return std::nullopt;
  const auto perSecond = static_cast<unsigned long long>(hz);
  const std::chrono::nanoseconds sinceBoot =
      std::chrono::seconds(*ticks / perSecond) +
      std::chrono::nanoseconds(*ticks % perSecond * 1'000'000'000ULL / perSecond);
  return ProcessStart{*booted + std::chrono::duration_cast<system_clock::duration>(sinceBoot),
                      *booted};
}

}  // namespace serialport::detail
