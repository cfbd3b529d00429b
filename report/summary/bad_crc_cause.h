#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "report/read/log_time.h"
#include "report/summary/counts_by.h"
#include "report/summary/page_mark.h"

namespace report {

// Why a full reply most likely failed its checksum. A new cause is a value
// here, its row in kBadCrcCauseNames and the rule that decides it (CauseOf,
// BadCrcCauseWatch); every output names it from the row.
enum class BadCrcCause : std::uint8_t {
  kShifted,    // leftover bytes came before it: the reply begins further in
  kCollision,  // during or within a second of a conflict: another master's traffic
  kNoise,      // neither: noise on the line or a device that answers wrongly
  kCount,      // not a cause: how many there are, so a new cause goes above
};
inline constexpr std::size_t kBadCrcCauses = static_cast<std::size_t>(BadCrcCause::kCount);

using BadCrcCauseCounts = CountsBy<BadCrcCause, kBadCrcCauses>;

// What every output calls a cause of a failed checksum.
struct BadCrcCauseName {
  BadCrcCause cause;
  // The JSON's field, the metrics' label value (cause="shifted") and the
  // page's column.
  std::string_view key;
  // The board's column "bad (shift/coll/noise)", where columns are few.
  std::string_view boardWord;
  // The title of the page's strip of bad replies.
  std::string_view words;
  // The strip along the top of a device's lane, and the legend.
  PageMark mark;
  // The findings: "N of M full replies fail their checksum (CRC) <when>
  // (devices): <meaning>.", one sentence a cause, in the order of `findingPlace`.
  std::string_view when;
  std::string_view meaning;
  std::size_t findingPlace;
};

// Each cause once, in its order, which is that of the JSON, the page, the
// board and the metrics. Where people read of the causes in words: the
// README's table of the JSON ("bad CRC"), the manual page (the metrics'
// cause label and the JSON's bad_crc_causes); both name the keys.
inline constexpr BadCrcCauseName kBadCrcCauseNames[] = {
    {BadCrcCause::kShifted, "shifted", "shift", "shifted by leftover bytes",
     PageMark{"bad-shifted", "#0b8793", "bad reply: shifted"}, "behind other bytes",
     "the device's reply begins further in, as something was on the line when it began to "
     "answer (a late answer to the poll before, an adapter's late echo, a burst of noise). "
     "Look for a device that answers slowly and switch off the adapter's echo",
     1},
    {BadCrcCause::kCollision, "collision", "coll", "collision with another master",
     PageMark{"bad-collision", "#4b1d8c", "bad reply: collision"},
     "during or within a second of a conflict",
     "they collided with another master's traffic. Only one master may poll the bus: stop the "
     "other master or give it a line of its own",
     0},
    {BadCrcCause::kNoise, "noise", "noise", "noise",
     PageMark{"bad-noise", "#1d2330", "bad reply: noise"},
     "with no other master about and no leftover bytes",
     "noise on the line or a device that answers wrongly. Check the cable, its shield and "
     "ground, and the termination at both ends; where one device has most of them, check that "
     "device",
     2},
};
static_assert(std::size(kBadCrcCauseNames) == kBadCrcCauses);
static_assert(EachRowInItsPlace(kBadCrcCauseNames, &BadCrcCauseName::cause));
static_assert(EachPlaceOnce(kBadCrcCauseNames, &BadCrcCauseName::findingPlace));

constexpr const BadCrcCauseName& NameOf(BadCrcCause cause) {
  return kBadCrcCauseNames[static_cast<std::size_t>(cause)];
}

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
