#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "report/read/log_line.h"

namespace report {

// A poll as its record (Rc:Cmd:) names it.
struct PollRecord {
  std::uint8_t address = 0;
  std::uint8_t function = 0;
  std::uint32_t asked = 0;  // the reply length it asks for
  LogTime time = 0;
};

// How the rest of a reply turned up after quorl's reply pass.
enum class ReplyRest : std::uint8_t {
  kNone,    // it did not: the reply is what quorl logged, if anything
  kPieces,  // a short reply whose rest came as listening reads, CRC intact
  kLate,    // no reply in time, but the whole of it came as listening reads, CRC intact
};

// What the log shows of the reply to one poll.
struct AssembledReply {
  std::optional<std::uint32_t> collected;  // the byte count of quorl's Rc:O: line; none: no line
  std::span<const std::uint8_t> bytes;     // those bytes, as far as the report checks them
  bool badCrc = false;                     // a whole reply whose CRC does not check
  ReplyRest rest = ReplyRest::kNone;
  // A bad reply with leftover bytes before it: where the polled address and
  // function code begin again, the bytes from there being the start of a
  // frame that checks (with the listening bytes just after it) or, where the
  // log shows no more, the start of one.
  std::optional<std::size_t> shiftedBy;
};

// Reads this many seconds after the reply pass (or the poll, when nothing
// came) may still belong to it: stamps are whole seconds, and a reply that
// misses quorl's time comes within a few hundred milliseconds.
inline constexpr std::int64_t kLateReplySeconds = 1;

// Puts together the reply to one poll from quorl's reply line and the
// listening reads right after it. A device that answers in pieces, or a little
// after quorl's time, leaves the rest to the listening reads, where it looks
// like traffic. They belong to the poll when they come within
// kLateReplySeconds and make up the whole reply, CRC and all; another master's
// command is shorter than a reply, and its CRC sits elsewhere. A full reply
// that fails its CRC but holds the polled address and function code further
// in may have been pushed there by leftover bytes: the reads within
// kLateReplySeconds after it tell whether the frame from there checks.
class ReplyAssembly {
 public:
  explicit ReplyAssembly(const PollRecord& poll) : poll_(poll) {}

  const PollRecord& Poll() const { return poll_; }

  // quorl's reply line (Rc:O:). False when it is not this poll's: another
  // command's, or a second one.
  bool TakeReply(const LogLine& reply);
  // A listening read (Rf:W:); `beginsWithCommand`: its first two bytes are
  // one of quorl's commands.
  void TakeRead(const LogLine& read, bool beginsWithCommand);

  // Whether a read stamped `t` could still change the result. A reader whose
  // log has reached past that can close the poll and count it then.
  bool OpenAt(LogTime t) const;

  // The reply as far as the lines taken show it; `bytes` points into this.
  AssembledReply Result() const;

 private:
  // The longest reply the report checks byte by byte: a record asks for at most 255.
  static constexpr std::size_t kMaxChecked = 255;

  bool MayBeginLateReply(const LogLine& read, bool beginsWithCommand) const;
  void CollectPiece(const LogLine& read);
  // The following bytes a shifted frame at `offset` needs to be whole.
  std::size_t FollowingWanted(std::size_t offset) const;
  std::size_t MostFollowingWanted() const;
  void CollectFollowing(const LogLine& read);
  bool FrameFrom(std::size_t offset) const;
  std::optional<std::size_t> ShiftedBy() const;

  PollRecord poll_;
  std::optional<std::uint32_t> collected_;
  // The byte buffers are read only up to their counts, so they are left
  // unset: zeroing 765 bytes a poll cost more than checking the reply.
  std::array<std::uint8_t, kMaxChecked> reply_;
  std::size_t replyLength_ = 0;
  LogTime replyTime_ = 0;  // of the reply line, or of the read a late reply began with
  // A short reply and the listening bytes right after it, while they may
  // still add up to the whole reply.
  std::array<std::uint8_t, kMaxChecked> pieces_;
  std::size_t pieceBytes_ = 0;
  bool collecting_ = false;
  ReplyRest rest_ = ReplyRest::kNone;
  bool badCrc_ = false;  // the reply line's bytes: a whole reply whose CRC does not check
  // After a bad full reply: the listening bytes right after it, which may
  // finish a reply that leftover bytes pushed further in.
  std::array<std::uint8_t, kMaxChecked> following_;
  std::size_t followingBytes_ = 0;
  bool followingOpen_ = false;
};

}  // namespace report
