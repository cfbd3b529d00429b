#include "tools/bussim/device.h"

#include <algorithm>

#include "serialutil/crc.h"

namespace bussim {

namespace {

constexpr std::size_t kRegisterCount = 8;
constexpr std::uint8_t kDataSize = 2 + 2 * kRegisterCount;  // the counter and the registers
static_assert(3 + kDataSize + 2 == kFixReadReplySize);

void AppendWord(support::Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace

std::optional<support::Bytes> Device::Answer(const Frame& request) {
  if (out_ || request.address != config_.address || config_.silent.Contains(request.function))
    return std::nullopt;
  support::Bytes reply = request.IsProbe() ? support::Bytes{config_.address, 'O', 'K'}
                                           : FixReadReply(request.function);
  if (config_.shortened.Contains(request.function))
    reply.resize(std::min(shortSize_, reply.size() - 1));
  return reply;
}

support::Bytes Device::FixReadReply(std::uint8_t fc) {
  ++counter_;
  support::Bytes reply{config_.address, fc, kDataSize};
  AppendWord(reply, counter_);
  // Values a reader can place: 1000 per address, 100 per function, 10 per register,
  // with a last digit that moves on with every reply.
  for (unsigned r = 0; r < kRegisterCount; ++r) {
    const unsigned base = 1000u * config_.address + 100u * (fc & 0x0Fu) + 10u * r;
    AppendWord(reply, static_cast<std::uint16_t>(base + (counter_ * 7u + r * 3u) % 10u));
  }
  reply.resize(reply.size() + 2);
  serialutil::SetCrc16(reply);
  return reply;
}

}  // namespace bussim
