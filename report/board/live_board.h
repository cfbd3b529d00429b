#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/board/board_clock.h"
#include "report/board/board_model.h"
#include "report/follow/live_output.h"
#include "report/terminal/screen.h"

namespace report {

// What counts as a change of quorl's state on the board: it is drawn at once.
struct BoardState {
  QuorlActivity activity = QuorlActivity::kNoLineYet;
  std::optional<LogTime> since;
  bool notLogging = false;
  std::int64_t conflicts = 0;
  std::vector<std::uint8_t> silentDevices;

  bool operator==(const BoardState&) const = default;
};

BoardState StateOf(const BoardModel& board);

// The board on a terminal while the log is followed: drawn once all that was
// there has been read, then once a second (ages and quiet times move on), and
// at once when quorl's state changes (a conflict found or over, the port lost
// or back, a device going silent or answering again, quorl no longer logging)
// or the screen changes size. It looks at the figures four times a second to
// see that; a frame like the one shown is not written again. Ctrl-Z gives the
// terminal back until the program is continued.
class LiveBoard : public LiveOutput {
 public:
  static constexpr std::chrono::milliseconds kLookPeriod{250};
  static constexpr std::chrono::seconds kRedrawPeriod{1};

  // `wallClock`: the local time as a log stamp (board_clock.h).
  LiveBoard(std::unique_ptr<Screen> screen, std::string logName,
            std::function<LogTime()> wallClock = WallClockNow)
      : screen_(std::move(screen)),
        logName_(std::move(logName)),
        wallClock_(std::move(wallClock)) {}

  Clock::time_point NextUpdate() const override { return nextLook_; }
  void Update(const Summary& summary, Clock::time_point now) override;
  void Attend() override;

 private:
  std::unique_ptr<Screen> screen_;
  std::string logName_;
  std::function<LogTime()> wallClock_;
  BoardClock clock_;
  Clock::time_point nextLook_ = Clock::time_point::min();
  Clock::time_point nextDraw_ = Clock::time_point::min();
  std::optional<BoardState> drawnState_;
  std::int64_t lookedTakenIn_ = -1;  // TakenIn at the last look
  std::vector<ScreenLine> shown_;
  ScreenSize shownSize_;
};

}  // namespace report
