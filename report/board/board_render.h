#pragma once

#include <vector>

#include "report/board/board_model.h"
#include "report/terminal/screen.h"

namespace report {

// The board laid out for a screen of `size`: no more lines than it has rows,
// each within its columns. 80 columns by 24 rows hold a bus of a few devices
// and its findings; a taller screen shows more devices and findings, one of
// 100 columns or more adds the polls sent, and one of 101 or more the kinds
// of bad replies. Where the table's headers do not fit whole, columns are
// left out: a header is never cut.
// Lines of what needs a look (quorl not polling, a device silent, a conflict
// under way, failed reads) are marked as alarms.
std::vector<ScreenLine> RenderBoard(const BoardModel& board, ScreenSize size);

// From this width on, the board has its wide columns.
inline constexpr std::size_t kWideBoard = 100;

}  // namespace report
