#pragma once

#include <string_view>

// What log_line_child logs: one line with Chinese text, as the program's
// conflict messages have.
inline constexpr std::string_view kChildLogMessage = "冲突状态变更: ct.cancel 串口多主机并发冲突";
