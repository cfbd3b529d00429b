/*
 * Turns the text of a poll table into frames that can be looked up by address and function code.
 * FromTable parses the text, fills in each CRC and enters the frame in both the bit set and the
 * map, which must agree because IsCommand reads one and Frame the other. QuorlCommands builds one
 * shared set on its first call.
 */
#include "report/summary/command_set.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "quorl/fixread_table.h"
#include "serialutil/crc.h"

namespace report {

namespace {

// Address and function code: a shorter entry is no command.
constexpr std::size_t kCommandLength = 2;

}  // namespace

CommandSet CommandSet::FromTable(std::string_view table, std::string* error) {
  CommandSet set;
  std::string badEntry;
  std::optional<std::vector<support::Bytes>> frames = quorl::ParseFrameTable(table, &badEntry);
  if (!frames) {
    if (error)
      *error = "bad command table entry: " + badEntry;
    return set;
  }
  for (support::Bytes& frame : *frames) {
    // Skipped without an error; this also keeps frame[0] and frame[1] in range.
    if (frame.size() < kCommandLength + quorl::kFrameTail)
      continue;
    serialutil::SetCrc16(frame);
    const std::uint16_t key = CommandKey(frame[0], frame[1]);
    set.isCommand_.set(key);
    // A later entry with the same two bytes replaces this frame.
    set.frames_[key] = std::move(frame);
  }
  return set;
}

std::vector<std::pair<std::uint8_t, std::uint8_t>> CommandSet::Commands() const {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> commands;
  for (const auto& [key, frame] : frames_)
    commands.emplace_back(frame[0], frame[1]);
  return commands;
}

const CommandSet& QuorlCommands() {
  static const CommandSet commands = [] {
    std::string error;
    CommandSet set = CommandSet::FromTable(quorl::txCmd_fixread, &error);
    if (!error.empty()) {
      // The built-in table is a constant; this cannot happen with it.
      std::fprintf(stderr, "quorl-report: %s\n", error.c_str());
      std::abort();
    }
    return set;
  }();
  return commands;
}

}  // namespace report
