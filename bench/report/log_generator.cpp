/*
 * Makes up the text of a quorl log on a simulated clock. Next appends one poll's lines and moves
 * the clock on, then lets Troubles add the rarer events; GenerateLog repeats this into a file
 * until the size is reached, and LogOfSize calls that only when no file of a fitting size is
 * there. Events hang on the poll number and replies on a generator with a fixed seed, so equal
 * arguments give equal text.
 */
#include "log_generator.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "quorl/fixread_table.h"
#include "serialutil/crc.h"
#include "support/bytes.h"
#include "support/hex.h"

namespace {

constexpr std::int64_t kStart = 1796083200;  // 2026-12-01 00:00:00, taken as local time

support::Bytes Reply(const support::Bytes& frame, std::uint32_t counter) {
  // 0x12 is 18, the number of bytes the loop adds to these three: 3 + 18 = 21. The resize leaves
  // two more for the CRC, 23 bytes or 46 hex digits in all, and the substr offsets in Next count
  // on that length.
  support::Bytes reply{frame[0], frame[1], 0x12};
  for (int i = 0; reply.size() < 21; ++i)
    reply.push_back(static_cast<std::uint8_t>(counter + static_cast<std::uint32_t>(i) * 13));
  reply.resize(23);
  serialutil::SetCrc16(reply);
  return reply;
}

}  // namespace

LogGenerator::LogGenerator(bool troubled)
    : troubled_(troubled),
      frames_(*quorl::ParseFrameTable(quorl::txCmd_fixread, nullptr)),
      random_(12345),
      t_(kStart) {
  for (support::Bytes& frame : frames_)
    serialutil::SetCrc16(frame);
}

std::int64_t LogGenerator::Seconds() const {
  return t_ - kStart;
}

// The stamp of `t` read as UTC, as the log's local times are reckoned; on
// every platform alike.
void LogGenerator::Line(std::int64_t t, std::string_view message, std::string* out) const {
  using namespace std::chrono;
  const sys_seconds at{seconds(t)};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{at - day};
  fmt::format_to(std::back_inserter(*out), "{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}\n",
                 static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                 static_cast<unsigned>(date.day()), time.hours().count(), time.minutes().count(),
                 time.seconds().count(), message);
}

void LogGenerator::Next(std::string* out) {
  if (!started_) {
    started_ = true;
    Line(t_, "OpenCom:OK:&{/dev/ttyUSB0 9600 5ms}", out);
  }
  const std::uint32_t poll = poll_++;
  t_ += 2;
  const support::Bytes& frame = frames_[poll % frames_.size()];
  const std::string hex = support::HexEncode(frame);
  Line(t_, "try...", out);
  Line(t_, fmt::format("FixRead: {} 100ms", "2026-12-01T00:00:00.5+08:00"), out);
  Line(t_, fmt::format("Rc:Cmd: 17{}", hex.substr(0, 4)), out);
  Line(t_, fmt::format("FixRead:SendOk: 6 {}", hex), out);
  // Drawn for each poll, even a silent one, so a troubled and an untroubled log share the same
  // rolls.
  const unsigned roll = random_() % 1000;
  const std::string reply = support::HexEncode(Reply(frame, poll));
  // A troubled bus: device 2 silent for half a minute every five minutes.
  const bool silent = troubled_ && frame[0] == 2 && poll % 150 < 16;
  if (roll >= 20 && !silent)  // 2% of polls get no reply, 1% a short one
    Line(t_, fmt::format("Rc:O:{}={}", hex.substr(0, 4), roll < 30 ? reply.substr(0, 22) : reply),
         out);
  // About every ten minutes a second master for a few seconds.
  if (poll % 300 == 150) {
    // These lines reach six seconds past the poll, so the clock is moved by as much below, or the
    // next poll's stamps would run backwards.
    Line(t_ + 1, "Rf:W:6<" + hex, out);
    Line(t_ + 1, "串口多主机并发冲突", out);
    Line(t_ + 1, "冲突状态变更: ct.find@2026-12-01T00:00:00+08:00", out);
    // The second master's commands and the devices' answers, read in pieces.
    for (int i = 0; i < 40; ++i)
      Line(t_ + 1 + i / 10, fmt::format("Rf:W:11<{}", reply.substr(i % 2 == 0 ? 0 : 24, 22)), out);
    Line(t_ + 6, "冲突解除", out);
    Line(t_ + 6, "冲突状态变更: ct.cancel", out);
    t_ += 6;
  }
  // Now and then a burst of failed reads.
  if (poll % 5000 == 2500)
    for (int i = 0; i < 200; ++i)
      Line(t_ + 1, "Rf:E: read /dev/ttyUSB0: the device is gone", out);
  if (troubled_)
    Troubles(out);
}

void LogGenerator::Troubles(std::string* out) {
  // Next has already counted this poll, hence the minus one. At two seconds a poll, 1800 polls
  // make an hour and 10800 six hours, not counting the seconds that events add.
  const std::uint32_t poll = poll_ - 1;
  if (poll % 1800 == 900) {  // the adapter pulled for a few seconds
    Line(t_ + 1, "OpenCom:Lost:read /dev/ttyUSB0: the device is gone", out);
    for (int i = 0; i < 3; ++i)
      Line(t_ + 1 + i, "Rf:E: read /dev/ttyUSB0: the device is gone", out);
    Line(t_ + 4, "OpenCom:Back:&{/dev/ttyUSB0 9600 5ms}", out);
    t_ += 4;
  }
  if (poll % 10800 == 10799) {
    Line(t_ + 1, "OpenCom:OK:&{/dev/ttyUSB0 9600 5ms}", out);
    t_ += 1;
  }
}

bool GenerateLog(const std::string& path, std::uint64_t bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out)
    return false;
  LogGenerator generator;
  std::string buffer;
  std::uint64_t written = 0;
  // The buffer counts towards the size, so the file ends with a whole poll and runs over by less
  // than one poll's lines.
  while (written + buffer.size() < bytes) {
    generator.Next(&buffer);
    if (buffer.size() > (1 << 20)) {
      written += std::fwrite(buffer.data(), 1, buffer.size(), out);
      buffer.clear();
    }
  }
  written += std::fwrite(buffer.data(), 1, buffer.size(), out);
  return std::fclose(out) == 0;
}
bool LogOfSize(const std::string& path, std::uint64_t megabytes, const char* bench) {
  const std::uint64_t bytes = megabytes << 20;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // Only the size is looked at: for 1024 MB, a file of 1024 to 1028 MB is reused. A missing file
  // sets ec instead of throwing, and so is generated.
  if (!ec && size >= bytes && size <= bytes + (4 << 20))
    return true;
  fmt::print("generating {} ({} MB) ...\n", path, megabytes);
  if (GenerateLog(path, bytes))
    return true;
  fmt::print(stderr, "{}: cannot write {}\n", bench, path);
  return false;
}
