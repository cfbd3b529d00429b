#include "report/summary/reply_assembly.h"

#include <algorithm>

#include "serialutil/crc.h"
#include "support/hex.h"

namespace report {

namespace {

// Offsets past the first byte where the polled address and function code
// begin again: where a reply pushed in by leftover bytes may start.
template <class Each>
void EachShiftCandidate(std::span<const std::uint8_t> bytes, const PollRecord& poll, Each each) {
  // Room for the address, the function code and a CRC at least.
  constexpr std::uint32_t kLeastFrame = 4;
  if (poll.asked < kLeastFrame)
    return;
  for (std::size_t k = 1; k + 1 < bytes.size(); ++k)
    if (bytes[k] == poll.address && bytes[k + 1] == poll.function && each(k))
      return;
}

}  // namespace

bool ReplyAssembly::TakeReply(const LogLine& reply) {
  if (reply.address != poll_.address || reply.function != poll_.function || collected_)
    return false;
  collected_ = reply.count;
  replyTime_ = reply.time;
  replyLength_ = support::HexDecodeInto(reply.hex, reply_);
  if (reply.count < poll_.asked && poll_.asked <= pieces_.size()) {
    std::copy_n(reply_.begin(), replyLength_, pieces_.begin());
    pieceBytes_ = replyLength_;
    collecting_ = true;
  }
  // Checked once: a log holds a reply every few lines.
  badCrc_ = reply.count >= poll_.asked && reply.count <= kMaxChecked &&
            !serialutil::HasValidCrc16(std::span(reply_).first(replyLength_));
  followingOpen_ = badCrc_ && MostFollowingWanted() > 0;
  return true;
}

void ReplyAssembly::TakeRead(const LogLine& read, bool beginsWithCommand) {
  if (followingOpen_)
    return CollectFollowing(read);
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
  pieceBytes_ += support::HexDecodeInto(read.hex.substr(0, 2 * taken),
                                        std::span(pieces_).subspan(pieceBytes_));
  if (pieceBytes_ < poll_.asked)
    return;
  collecting_ = false;
  if (serialutil::HasValidCrc16(std::span(pieces_).first(poll_.asked)))
    rest_ = collected_ ? ReplyRest::kPieces : ReplyRest::kLate;
}

std::size_t ReplyAssembly::FollowingWanted(std::size_t offset) const {
  const std::size_t inReply = replyLength_ - offset;
  return inReply >= poll_.asked ? 0 : poll_.asked - inReply;
}

std::size_t ReplyAssembly::MostFollowingWanted() const {
  std::size_t most = 0;
  EachShiftCandidate(std::span(reply_).first(replyLength_), poll_, [&](std::size_t k) {
    most = std::max(most, FollowingWanted(k));
    return false;
  });
  return most;
}

void ReplyAssembly::CollectFollowing(const LogLine& read) {
  if (read.time - replyTime_ > kLateReplySeconds) {
    followingOpen_ = false;
    return;
  }
  const std::size_t wanted = MostFollowingWanted() - followingBytes_;
  const std::size_t taken = std::min<std::size_t>(wanted, read.count);
  followingBytes_ += support::HexDecodeInto(read.hex.substr(0, 2 * taken),
                                            std::span(following_).subspan(followingBytes_));
  followingOpen_ = followingBytes_ < MostFollowingWanted();
}

// The frame from `offset` on, finished by the bytes that followed the reply,
// checks; or the log holds too few bytes after it to tell.
bool ReplyAssembly::FrameFrom(std::size_t offset) const {
  const std::size_t wanted = FollowingWanted(offset);
  if (wanted > followingBytes_)
    return true;
  std::array<std::uint8_t, kMaxChecked> frame;  // filled up to poll_.asked
  const std::size_t inReply = poll_.asked - wanted;
  std::copy_n(reply_.begin() + static_cast<std::ptrdiff_t>(offset), inReply, frame.begin());
  std::copy_n(following_.begin(), wanted, frame.begin() + static_cast<std::ptrdiff_t>(inReply));
  return serialutil::HasValidCrc16(std::span(frame).first(poll_.asked));
}

std::optional<std::size_t> ReplyAssembly::ShiftedBy() const {
  std::optional<std::size_t> shift;
  EachShiftCandidate(std::span(reply_).first(replyLength_), poll_, [&](std::size_t k) {
    if (FrameFrom(k))
      shift = k;
    return shift.has_value();
  });
  return shift;
}

bool ReplyAssembly::OpenAt(LogTime t) const {
  if (followingOpen_)
    return t - replyTime_ <= kLateReplySeconds;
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
  result.badCrc = badCrc_;
  result.rest = rest_;
  if (result.badCrc)
    result.shiftedBy = ShiftedBy();
  return result;
}

}  // namespace report
