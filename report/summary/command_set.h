#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/bytes.h"

namespace report {

// A command as one number, its address byte before its function code: the
// summary's commands are kept by it.
constexpr std::uint16_t CommandKey(std::uint8_t address, std::uint8_t function) {
  return static_cast<std::uint16_t>(address << 8 | function);
}

// The commands quorl polls with, taken from its own table: which leading
// address and function code bytes are one of them, and the frame it sends for
// each (CRC filled in), to tell an adapter that echoes.
class CommandSet {
 public:
  // From quorl's table; the error text names a bad entry.
  static CommandSet FromTable(std::string_view table, std::string* error);

  bool IsCommand(std::uint8_t address, std::uint8_t function) const {
    return isCommand_[CommandKey(address, function)];
  }
  // Every command as its leading address and function code bytes, in order.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> Commands() const;
  // The poll frame of a command, or nothing for a byte pair that is none.
  const support::Bytes* Frame(std::uint8_t address, std::uint8_t function) const {
    const auto found = frames_.find(CommandKey(address, function));
    return found == frames_.end() ? nullptr : &found->second;
  }

 private:
  std::bitset<65536> isCommand_;  // tested for every listening read
  std::map<std::uint16_t, support::Bytes> frames_;
};

// The set of quorl's built-in table.
const CommandSet& QuorlCommands();

}  // namespace report
