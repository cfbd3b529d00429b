#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "support/bytes.h"
#include "support/hex.h"

// The program's frames as they go on the wire, written out so that the code
// that builds them is checked against known-good bytes.
namespace fixtures {

// The sixteen poll frames, closed by their CRC, in table order.
inline const std::array<std::string, 16> kPollFrames = {
    "01400000000c", "024000000048", "0141000051cc", "024100005188", "01420000a1cc", "02420000a188",
    "01430000f00c", "02430000f048", "0144000041cd", "024400004189", "01450000100d", "024500001049",
    "01460000e00d", "02460000e049", "01470000b1cd", "02470000b189",
};

// Poll frame k of an endless round, as bytes.
inline support::Bytes PollFrame(std::size_t k) {
  return support::HexDecode(kPollFrames[k % kPollFrames.size()]).value();
}

// The hand-off record of poll frame k (as hex): 23, address, function code.
inline std::string RecordOf(std::size_t k) {
  return "17" + kPollFrames[k % kPollFrames.size()].substr(0, 4);
}

// Port detection's probe frames, closed by their CRC, in the order they are sent.
inline const std::array<std::string, 4> kProbeFrames = {"01800180", "02800170", "05800340",
                                                        "048002d0"};

inline support::Bytes ProbeFrame(std::size_t k) {
  return support::HexDecode(kProbeFrames[k]).value();
}

}  // namespace fixtures
