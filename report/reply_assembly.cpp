#include "report/reply_assembly.h"

#include <algorithm>

#include "serialutil/crc.h"

namespace report {

namespace {

// Decodes hex text checked by the line reader into `out`, as much as fits.
std::size_t DecodeInto(std::string_view hex, std::span<std::uint8_t> out) {
  const std::size_t n = std::min(hex.size() / 2, out.size());
  for (std::size_t i = 0; i < n; ++i)
    out[i] = HexByteAt(hex.data() + 2 * i);
  return n;
}

// The last two bytes are the CRC-16 of the others, low byte first.
bool CrcChecks(std::span<const std::uint8_t> frame) {
  if (frame.size() < 2)
    return false;
  const std::uint16_t crc = serialutil::Crc16_rtu_A001(frame.first(frame.size() - 2));
  return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

}  // namespace

bool ReplyAssembly::TakeReply(const LogLine& reply) {
  if (reply.address != poll_.address || reply.function != poll_.function || collected_)
    return false;
  collected_ = reply.count;
  replyTime_ = reply.time;
  replyLength_ = DecodeInto(reply.hex, reply_);
  if (reply.count < poll_.asked && poll_.asked <= pieces_.size()) {
    std::copy_n(reply_.begin(), replyLength_, pieces_.begin());
    pieceBytes_ = replyLength_;
    collecting_ = true;
  }
  return true;
}

void ReplyAssembly::TakeRead(const LogLine& read, bool beginsWithCommand) {
  if (MayBeginLateReply(read, beginsWithCommand)) {
    pieceBytes_ = 0;
    replyTime_ = read.time;
    collecting_ = true;
  }
  if (collecting_)
    CollectPiece(read);
}

// A read that begins like the reply to a poll that got none may be that
// reply, come too late; its bytes tell, once there are enough of them.
bool ReplyAssembly::MayBeginLateReply(const LogLine& read, bool beginsWithCommand) const {
  return beginsWithCommand && !collected_ && !collecting_ && rest_ == ReplyRest::kNone &&
         read.address == poll_.address && read.function == poll_.function &&
         poll_.asked <= pieces_.size() && read.time - poll_.time <= kLateReplySeconds;
}

void ReplyAssembly::CollectPiece(const LogLine& read) {
  if (read.time - replyTime_ > kLateReplySeconds) {
    collecting_ = false;
    return;
  }
  const std::size_t wanted = poll_.asked - pieceBytes_;
  const std::size_t taken = std::min<std::size_t>(wanted, read.count);
  pieceBytes_ += DecodeInto(read.hex.substr(0, 2 * taken), std::span(pieces_).subspan(pieceBytes_));
  if (pieceBytes_ < poll_.asked)
    return;
  collecting_ = false;
  if (CrcChecks(std::span(pieces_).first(poll_.asked)))
    rest_ = collected_ ? ReplyRest::kPieces : ReplyRest::kLate;
}

bool ReplyAssembly::OpenAt(LogTime t) const {
  if (rest_ != ReplyRest::kNone)
    return false;
  if (collecting_)
    return t - replyTime_ <= kLateReplySeconds;
  // With no reply line yet, a late reply may still begin.
  return !collected_ && t - poll_.time <= kLateReplySeconds;
}

AssembledReply ReplyAssembly::Result() const {
  AssembledReply result;
  result.collected = collected_;
  result.bytes = std::span(reply_).first(replyLength_);
  result.badCrc = collected_ && *collected_ >= poll_.asked && *collected_ <= kMaxChecked &&
                  !CrcChecks(result.bytes);
  result.rest = rest_;
  return result;
}

}  // namespace report
