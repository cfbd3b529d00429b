/*
 * Rebuilds the reply to one poll from its reply line and the raw reads of the log. TakeReply
 * accepts the first matching reply line; when that holds fewer bytes than the poll asked for,
 * TakeRead appends later reads until the length is reached, and the CRC then decides. Without a
 * reply line, a read that begins like the reply can start the same collection.
 */
#include "report/reply_assembly.h"

#include <algorithm>

#include "serialutil/crc.h"
#include "support/hex.h"

namespace report {

bool ReplyAssembly::TakeReply(const LogLine& reply) {
  if (reply.address != poll_.address || reply.function != poll_.function || collected_)
    return false;
  collected_ = reply.count;
  replyTime_ = reply.time;
  replyLength_ = support::HexDecodeInto(reply.hex, reply_);
  // Pieces are gathered only when the whole asked length fits pieces_; CollectPiece relies on
  // this.
  if (reply.count < poll_.asked && poll_.asked <= pieces_.size()) {
    std::copy_n(reply_.begin(), replyLength_, pieces_.begin());
    pieceBytes_ = replyLength_;
    collecting_ = true;
  }
  return true;
}

void ReplyAssembly::TakeRead(const LogLine& read, bool beginsWithCommand) {
  // The read that opens a late reply is also its first piece, so it goes on to CollectPiece.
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
  // Later pieces do not move replyTime_, so the window runs from the first bytes.
  if (read.time - replyTime_ > kLateReplySeconds) {
    collecting_ = false;
    return;
  }
  // With 8 bytes asked and 5 held, a read of 6 gives its first 3, or 6 hex digits; the surplus is
  // ignored.
  const std::size_t wanted = poll_.asked - pieceBytes_;
  const std::size_t taken = std::min<std::size_t>(wanted, read.count);
  pieceBytes_ += support::HexDecodeInto(read.hex.substr(0, 2 * taken),
                                        std::span(pieces_).subspan(pieceBytes_));
  if (pieceBytes_ < poll_.asked)
    return;
  collecting_ = false;
  // On a failed CRC rest_ stays kNone, so without a reply line a later read may begin again.
  if (serialutil::HasValidCrc16(std::span(pieces_).first(poll_.asked)))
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
  // A reply shorter than asked is not called bad: its CRC bytes may not have come.
  result.badCrc = collected_ && *collected_ >= poll_.asked && *collected_ <= kMaxChecked &&
                  !serialutil::HasValidCrc16(result.bytes);
  result.rest = rest_;
  return result;
}

}  // namespace report
