/*
 * Looks up a read's first two bytes in a bit table built at compile time.
 */
#include "quorl/foreign_command.h"

#include "quorl/fixread_table.h"

namespace quorl {
namespace {

constexpr ForeignCommandSet kFixReadCommands(txCmd_fixread);

}  // namespace

bool IsForeignCommand(std::span<const std::uint8_t> read) {
  return read.size() >= 2 && kFixReadCommands.Contains(read[0], read[1]);
}

}  // namespace quorl
