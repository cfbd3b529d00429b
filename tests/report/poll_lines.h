#pragma once

#include <fmt/format.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "report/read/log_time.h"
#include "report/summary/summary.h"
#include "report/summary/summary_builder.h"

// Small logs written line by line for the report's tests, on 2026-12-15.
namespace report::test {

// Lines as "HH:MM:SS message" on 2026-12-15.
inline Summary Summarize(const std::vector<std::string>& lines) {
  SummaryBuilder builder;
  for (const std::string& line : lines)
    builder.OnLine("2026/12/15 " + line);
  return builder.Finish();
}

// A whole stamp, "2026/12/15 10:00:00", on any day.
inline LogTime Stamp(const std::string& text) {
  return *ParseLogStamp(text);
}

inline LogTime At(const char* hms) {
  return Stamp(std::string("2026/12/15 ") + hms);
}

// `count` lines of quorl's log on 2026-12-16, one a second from `from`
// (seconds after midnight), each of the same length.
inline std::string StampedLines(int from, int count) {
  std::string text;
  for (int t = from; t < from + count; ++t)
    text += fmt::format("2026/12/16 {:02}:{:02}:{:02} try...\n", t / 3600, t / 60 % 60, t % 60);
  return text;
}

// One poll of 0140 or 0240: tick, record and write (the write may be logged
// first), and the reply when there is one.
inline std::vector<std::string> Poll(const char* hms, int address, const std::string& reply = "",
                                     bool sendFailed = false, bool writeFirst = false) {
  const std::string t = std::string(hms) + " ";
  const std::string command = address == 1 ? "0140" : "0240";
  const std::string frame = address == 1 ? "01400000000c" : "024000000048";
  const std::string record = t + "Rc:Cmd: 17" + command;
  const std::string write = sendFailed ? t + "FixRead:SendErr: " + frame + " write COM3: gone"
                                       : t + "FixRead:SendOk: 6 " + frame;
  std::vector<std::string> lines{t + "FixRead: 2026-12-15T" + hms + ".5+08:00 100ms"};
  lines.push_back(writeFirst ? write : record);
  lines.push_back(writeFirst ? record : write);
  if (!reply.empty())
    lines.push_back(t + "Rc:O:" + command + "=" + reply);
  return lines;
}

inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A full reply of device 1 to 0140 with a good CRC, and the same with a bad one.
inline const std::string kFull1 = "014012000103ef03f203ff040c0419041c042904366a7f";
inline const std::string kFull1BadCrc = "014012000103ef03f203ff040c0419041c042904366a7e";

}  // namespace report::test
