#include "report/board/live_board.h"

#include "report/board/board_figures.h"
#include "report/board/board_render.h"

namespace report {

BoardState StateOf(const BoardModel& board) {
  BoardState state{
      board.activity, board.activitySince, NotLogging(board), board.conflicts.count, {}};
  for (const BoardDevice& device : board.devices)
    if (device.silence)
      state.silentDevices.push_back(device.address);
  return state;
}

namespace {

// What has been taken in: the lines read and the polls closed (a poll closes
// when the log has been quiet for a while, with no line read).
std::int64_t TakenIn(const Summary& s) {
  std::int64_t taken = s.lines;
  for (const auto& [address, device] : s.devices)
    taken += device.polls;
  return taken;
}

}  // namespace

void LiveBoard::Attend() {
  if (!screen_->SuspendAsked())
    return;
  screen_->Suspend();
  // Continued: the screen is taken again and drawn whole.
  drawnState_.reset();
  shown_.clear();
}

void LiveBoard::Update(const Summary& summary, Clock::time_point now) {
  nextLook_ = now + kLookPeriod;
  Attend();
  clock_.Look(summary.lines, summary.last, now, wallClock_());
  const bool resized = screen_->Resized();
  // With no new line, only the time can change the state: the log gone quiet.
  const bool quiet = GoneQuiet(summary.last, clock_.QuietSeconds());
  const std::int64_t taken = TakenIn(summary);
  if (!resized && now < nextDraw_ && taken == lookedTakenIn_ && drawnState_ &&
      quiet == drawnState_->notLogging)
    return;
  lookedTakenIn_ = taken;
  const BoardModel board =
      BoardFromSummary(summary, {logName_, clock_.Now(), clock_.QuietSeconds()});
  const BoardState state = StateOf(board);
  if (!resized && state == drawnState_ && now < nextDraw_)
    return;
  drawnState_ = state;
  nextDraw_ = now + kRedrawPeriod;
  const ScreenSize size = screen_->Size();
  std::vector<ScreenLine> lines = RenderBoard(board, size);
  if (!resized && size == shownSize_ && lines == shown_)
    return;
  screen_->Show(lines);
  shown_ = std::move(lines);
  shownSize_ = size;
}

}  // namespace report
