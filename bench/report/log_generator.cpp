#include "log_generator.h"

#include <cstdio>
#include <ctime>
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

class Writer {
 public:
  explicit Writer(std::FILE* out) : out_(out) {}

  void Line(std::int64_t t, std::string_view message) {
    const std::time_t seconds = t;
    std::tm civil{};
    gmtime_r(&seconds, &civil);
    fmt::format_to(std::back_inserter(buffer_), "{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}\n",
                   civil.tm_year + 1900, civil.tm_mon + 1, civil.tm_mday, civil.tm_hour,
                   civil.tm_min, civil.tm_sec, message);
    if (buffer_.size() > (1 << 20))
      Flush();
  }
  void Flush() {
    written_ += std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
  }
  std::uint64_t Written() const { return written_ + buffer_.size(); }

 private:
  std::FILE* out_;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

support::Bytes Reply(const support::Bytes& frame, std::uint32_t counter) {
  support::Bytes reply{frame[0], frame[1], 0x12};
  for (int i = 0; reply.size() < 21; ++i)
    reply.push_back(static_cast<std::uint8_t>(counter + static_cast<std::uint32_t>(i) * 13));
  reply.resize(23);
  serialutil::SetCrc16(reply);
  return reply;
}

}  // namespace

bool GenerateLog(const std::string& path, std::uint64_t bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out)
    return false;
  std::vector<support::Bytes> frames = *quorl::ParseFrameTable(quorl::txCmd_fixread, nullptr);
  for (support::Bytes& frame : frames)
    serialutil::SetCrc16(frame);
  std::mt19937 random(12345);
  Writer log(out);
  std::int64_t t = kStart;
  log.Line(t, "OpenCom:OK:&{/dev/ttyUSB0 9600 5ms}");
  for (std::uint32_t poll = 0; log.Written() < bytes; ++poll) {
    t += 2;
    const support::Bytes& frame = frames[poll % frames.size()];
    const std::string hex = support::HexEncode(frame);
    log.Line(t, "try...");
    log.Line(t, fmt::format("FixRead: {} 100ms", "2026-12-01T00:00:00.5+08:00"));
    log.Line(t, fmt::format("Rc:Cmd: 17{}", hex.substr(0, 4)));
    log.Line(t, fmt::format("FixRead:SendOk: 6 {}", hex));
    const unsigned roll = random() % 1000;
    const std::string reply = support::HexEncode(Reply(frame, poll));
    if (roll >= 20)  // 2% of polls get no reply, 1% a short one
      log.Line(
          t, fmt::format("Rc:O:{}={}", hex.substr(0, 4), roll < 30 ? reply.substr(0, 22) : reply));
    // About every ten minutes a second master for a few seconds.
    if (poll % 300 == 150) {
      log.Line(t + 1, "Rf:W:6<" + hex);
      log.Line(t + 1, "串口多主机并发冲突");
      log.Line(t + 1, "冲突状态变更: ct.find@2026-12-01T00:00:00+08:00");
      // The second master's commands and the devices' answers, read in pieces.
      for (int i = 0; i < 40; ++i)
        log.Line(t + 1 + i / 10, fmt::format("Rf:W:11<{}", reply.substr(i % 2 == 0 ? 0 : 24, 22)));
      log.Line(t + 6, "冲突解除");
      log.Line(t + 6, "冲突状态变更: ct.cancel");
      t += 6;
    }
    // Now and then a burst of failed reads.
    if (poll % 5000 == 2500)
      for (int i = 0; i < 200; ++i)
        log.Line(t + 1, "Rf:E: read /dev/ttyUSB0: the device is gone");
  }
  log.Flush();
  return std::fclose(out) == 0;
}

bool LogOfSize(const std::string& path, std::uint64_t megabytes, const char* bench) {
  const std::uint64_t bytes = megabytes << 20;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size >= bytes && size <= bytes + (4 << 20))
    return true;
  fmt::print("generating {} ({} MB) ...\n", path, megabytes);
  if (GenerateLog(path, bytes))
    return true;
  fmt::print(stderr, "{}: cannot write {}\n", bench, path);
  return false;
}
