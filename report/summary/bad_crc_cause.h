#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "report/read/log_time.h"

namespace report {

// Why a full reply most likely failed its checksum.
enum class BadCrcCause : std::uint8_t {
  kShifted,    // leftover bytes came before it: the reply begins further in
  kCollision,  // during or within a second of a conflict: another master's traffic
  kNoise,      // neither: noise on the line or a device that answers wrongly
};
inline constexpr std::size_t kBadCrcCauses = 3;

using BadCrcCauseCounts = std::array<std::int64_t, kBadCrcCauses>;  // indexed by BadCrcCause

// A conflict this close to a bad reply, before or after it, makes it a collision.
// The listener finds a conflict only once the other master's command has been
// read, after the reply pass: the poll goes out in the second the burst
// begins, and the conflict's line comes up to a second after the reply's.
inline constexpr std::int64_t kCollisionSeconds = 1;

// Another master's bytes explain a shifted reply too: a collision comes first.
BadCrcCause CauseOf(bool nearConflict, bool shifted);

// A bad reply whose cause is decided.
struct DecidedBadReply {
  std::uint8_t address = 0;
  std::uint8_t function = 0;
  LogTime time = 0;  // of its reply line
  BadCrcCause cause = BadCrcCause::kNoise;
};

// Tells bad replies apart in one pass over the log. A conflict logged up to
// kCollisionSeconds after a bad reply still makes it a collision, so a bad
// reply waits until a line shows that window over (or until the log ends); the
// replies waiting are those of the last second or two, never more.
class BadCrcCauseWatch {
 public:
  void ConflictFound(LogTime t);
  void ConflictEnded(LogTime t);
  // The poll under way got a full reply at `t` that fails its checksum.
  void BadReply(LogTime t);
  // The poll under way ended; if its reply was bad, `shifted` tells whether
  // its bytes hold the reply further in.
  void PollEnded(std::uint8_t address, std::uint8_t function, bool shifted);

  // The causes that a line stamped `t` settles, oldest first. Lines of one
  // thread never step back, so a line before a reply's window settles it too:
  // the clock was set back.
  std::vector<DecidedBadReply> Settle(LogTime t);
  // Whether any bad reply waits: Settle has anything to do (asked at every line).
  bool AnyWaiting() const { return !waiting_.empty(); }
  // The log has ended: every cause is decided with what it showed.
  std::vector<DecidedBadReply> SettleAll();

 private:
  struct Waiting {
    DecidedBadReply reply;
    bool nearConflict = false;
    bool shifted = false;
  };

  bool NearConflictAt(LogTime t) const;
  static DecidedBadReply Decided(const Waiting& w);

  bool conflictOpen_ = false;
  std::optional<LogTime> lastConflictEnd_;
  // The bad reply of the poll under way, until the poll ends.
  std::optional<Waiting> underWay_;
  std::vector<Waiting> waiting_;
};

}  // namespace report
