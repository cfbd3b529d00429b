#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorl/fixread_table.h"
#include "support/bytes.h"

namespace quorl {

// As ParseFrameTable, but a bad entry is a fatal stop ("Err:Invalid:txCmd_fixread:%s").
std::vector<support::Bytes> BuildFrames(std::string_view table);

// The hand-off record of a frame: 23, address, function code.
support::Bytes MakeHandoff(const support::Bytes& frame);

}  // namespace quorl
