/*
 * Sorts replies that failed their checksum by cause as log lines arrive. BadReply opens a record
 * and PollEnded completes and queues it, while conflicts found in between mark the open record and
 * the queued ones alike. Settle hands out a queued record once its cause can no longer change, and
 * SettleAll empties the queue.
 */
#include "report/summary/bad_crc_cause.h"

#include <algorithm>
#include <cstdlib>

namespace report {

BadCrcCause CauseOf(bool nearConflict, bool shifted) {
  if (nearConflict)
    return BadCrcCause::kCollision;
  return shifted ? BadCrcCause::kShifted : BadCrcCause::kNoise;
}

void BadCrcCauseWatch::ConflictFound(LogTime t) {
  conflictOpen_ = true;
  // A reply at 100 is marked by a conflict found at 101, not by one at 102.
  if (underWay_ && t - underWay_->reply.time <= kCollisionSeconds)
    underWay_->nearConflict = true;
  for (Waiting& w : waiting_)
    if (t - w.reply.time <= kCollisionSeconds)
      w.nearConflict = true;
}

void BadCrcCauseWatch::ConflictEnded(LogTime t) {
  conflictOpen_ = false;
  lastConflictEnd_ = t;
}

bool BadCrcCauseWatch::NearConflictAt(LogTime t) const {
  // A conflict that ended after `t` by more than a second belongs to a clock set back.
  return conflictOpen_ ||
         (lastConflictEnd_ && std::abs(t - *lastConflictEnd_) <= kCollisionSeconds);
}

void BadCrcCauseWatch::BadReply(LogTime t) {
  // Address and function stay 0 until PollEnded fills them in.
  underWay_ = Waiting{DecidedBadReply{0, 0, t, BadCrcCause::kNoise}, NearConflictAt(t), false};
}

void BadCrcCauseWatch::PollEnded(std::uint8_t address, std::uint8_t function, bool shifted) {
  if (!underWay_)
    return;
  underWay_->reply.address = address;
  underWay_->reply.function = function;
  underWay_->shifted = shifted;
  waiting_.push_back(*underWay_);
  underWay_.reset();
}

DecidedBadReply BadCrcCauseWatch::Decided(const Waiting& w) {
  DecidedBadReply decided = w.reply;
  decided.cause = CauseOf(w.nearConflict, w.shifted);
  return decided;
}

std::vector<DecidedBadReply> BadCrcCauseWatch::Settle(LogTime t) {
  std::vector<DecidedBadReply> decided;
  const auto settled = [t](const Waiting& w) {
    // With a reply at 100 and no conflict near, a line at 101 leaves it waiting; one at 102 or 98
    // settles it.
    return w.nearConflict || t - w.reply.time > kCollisionSeconds ||
           w.reply.time - t > kCollisionSeconds;
  };
  for (const Waiting& w : waiting_)
    if (settled(w))
      decided.push_back(Decided(w));
  std::erase_if(waiting_, settled);
  return decided;
}

std::vector<DecidedBadReply> BadCrcCauseWatch::SettleAll() {
  std::vector<DecidedBadReply> decided;
  // A reply still in underWay_ is not included: its poll must end first.
  for (const Waiting& w : waiting_)
    decided.push_back(Decided(w));
  waiting_.clear();
  return decided;
}

}  // namespace report
