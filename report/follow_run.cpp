#include "report/follow_run.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "report/board/live_board.h"
#include "report/follow/follow_pattern.h"
#include "report/follow/follow_source.h"
#include "report/follow/followed_file.h"
#include "report/follow/live_output.h"
#include "report/follow/quiet_time.h"
#include "report/metrics/metrics_output.h"
#include "report/read/log_reader.h"
#include "report/read/progress.h"
#include "report/summary/summary_builder.h"
#include "report/terminal/terminal.h"

namespace report {

namespace {

using Clock = std::chrono::steady_clock;

// The longest wait in one go when the output is not due sooner.
constexpr std::chrono::milliseconds kLongestWait{1000};

class Follower {
 public:
  // While it catches up with what `size` bytes the log held, progress goes
  // to `progressOut` (when not nullptr). What it waits out goes to `err`.
  Follower(FollowSource& source, StopRequest& stop, LiveOutput& output, std::FILE* err,
           std::FILE* progressOut, const std::string& name, std::uint64_t size)
      : source_(source), stop_(stop), output_(output), err_(err) {
    catchUp_.emplace(progressOut, name, size);
  }

  // Reads until a stop request, the end of standard input, a failure (the
  // error then) or an output that can no longer be written (which says so
  // itself). What was read is in the builder.
  support::Error Run(SummaryBuilder& builder) {
    std::vector<char> buffer(kReadSize);
    // Bytes to lines for one file: a rotation starts a new reader, whose
    // byte-order mark is its own.
    std::optional<LogReader> text(std::in_place, builder);
    while (!stop_.Requested()) {
      const FollowRead read = source_.Read(buffer);
      switch (read.kind) {
        case FollowRead::Kind::kBytes:
          text->Feed(std::string_view(buffer.data(), read.size));
          if (catchUp_)
            catchUp_->Advance(read.size);
          fresh_ = true;
          sinceBytes_.Grew(Clock::now());
          break;
        case FollowRead::Kind::kNewText:
          text->Finish();
          text.emplace(builder);
          fresh_ = true;
          break;
        case FollowRead::Kind::kNotAFile:
          std::fprintf(err_, "quorl-report: %s\n", read.error.Message().c_str());
          [[fallthrough]];
        case FollowRead::Kind::kNothingNew:
          caughtUp_ = true;
          catchUp_.reset();
          // quorl may have stopped, or be paused by a conflict: the poll
          // under way closes when its window has passed on the follower's clock.
          fresh_ = builder.Quiet(sinceBytes_.SecondsAt(Clock::now())) || fresh_;
          break;
        case FollowRead::Kind::kEnded:
          text->Finish();
          return {};
        case FollowRead::Kind::kFailed:
          text->Finish();
          return read.error;
      }
      const Clock::time_point now = Clock::now();
      if (!caughtUp_)
        output_.Attend();
      else if (now >= output_.NextUpdate())
        ShowFigures(builder, now);
      if (output_.WriteError())
        break;
      if (read.kind == FollowRead::Kind::kNothingNew || read.kind == FollowRead::Kind::kNotAFile)
        source_.Wait(UntilDue(now));
    }
    // A line still cut counts as the one-shot report would count it.
    text->Finish();
    return {};
  }

 private:
  // The figures are taken again only when something was read since.
  void ShowFigures(const SummaryBuilder& builder, Clock::time_point now) {
    if (fresh_ || !figures_) {
      figures_ = builder.SoFar();
      fresh_ = false;
    }
    output_.Update(*figures_, now);
  }

  std::chrono::milliseconds UntilDue(Clock::time_point now) const {
    const Clock::time_point due = output_.NextUpdate();
    if (due <= now)
      return std::chrono::milliseconds(0);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    return std::min(wait, kLongestWait);
  }

  FollowSource& source_;
  StopRequest& stop_;
  LiveOutput& output_;
  std::FILE* err_;
  std::optional<Progress> catchUp_;  // until all that was there has been read
  bool caughtUp_ = false;
  bool fresh_ = true;
  QuietTime sinceBytes_;  // since bytes were read last
  std::optional<Summary> figures_;
};

// The figures for Prometheus, when asked for; labelled with --bus, or else
// with the log's name without its folder and extension.
bool StartMetrics(const ReportOptions& options, const std::string& name, std::FILE* err,
                  std::unique_ptr<MetricsOutput>* metrics) {
  if (!options.metrics && !options.metricsFile)
    return true;
  const MetricsTargets targets{options.metrics, options.metricsFile,
                               options.bus.value_or(std::filesystem::path(name).stem().string())};
  support::Error error;
  *metrics = MetricsOutput::Start(targets, err, &error);
  if (!*metrics)
    std::fprintf(err, "quorl-report: %s\n", error.Message().c_str());
  return *metrics != nullptr;
}

// What follows the log `name` ("-": standard input), which stands for `at`;
// null when it cannot be followed (said on standard error).
std::unique_ptr<FollowSource> StartSource(const std::string& name, const ProgramStreams& streams,
                                          const NameState& at, StopRequest& stop) {
  if (name == "-") {
    if (!streams.inClosed)
      return FollowStdin(streams.in, stop);
    std::fputs("quorl-report: cannot follow standard input: it is closed\n", streams.err);
    return nullptr;
  }
  if (IsNamePattern(name))
    return FollowPattern(name, stop);
  if (at.kind != NameState::Kind::kPipe)
    return FollowFile(name, stop);
  support::Error error;
  std::unique_ptr<FollowSource> pipe = FollowPipe(name, stop, &error);
  if (!pipe)
    std::fprintf(streams.err, "quorl-report: cannot read %s: %s\n", name.c_str(),
                 error.Message().c_str());
  return pipe;
}

// What the follower shows on `out`: the board on a terminal that takes VT
// sequences, the status lines elsewhere. `logName` is what the board calls
// the log.
std::unique_ptr<LiveOutput> MakeLiveOutput(std::FILE* out, bool outIsTerminal,
                                           const std::string& logName) {
  if (outIsTerminal) {
    support::Error error;  // a terminal that cannot take the board gets the lines
    if (std::unique_ptr<Terminal> terminal = Terminal::Take(out, &error))
      return std::make_unique<LiveBoard>(std::move(terminal), logName);
  }
  return std::make_unique<StatusLines>(out);
}

}  // namespace

FollowEnd RunFollow(const ReportOptions& options, const ProgramStreams& streams) {
  const std::string name = options.inputs.empty() ? "-" : options.inputs.front();
  const bool isStdin = name == "-";
  const std::string shownName = isStdin ? "standard input" : name;
  support::Error error;
  const std::unique_ptr<StopRequest> stop = StopRequest::Take(&error);
  if (!stop) {
    std::fprintf(streams.err, "quorl-report: cannot follow %s: %s\n", shownName.c_str(),
                 error.Message().c_str());
    return {};
  }
  const bool pattern = !isStdin && IsNamePattern(name);
  // A pipe named at start is read as standard input is, until it ends.
  const NameState at = isStdin || pattern ? NameState{} : LookAtName(name);
  const std::unique_ptr<FollowSource> source = StartSource(name, streams, at, *stop);
  if (!source)
    return {};
  // Before the board takes the terminal, so that a failure reads plainly.
  std::unique_ptr<MetricsOutput> metrics;
  if (!StartMetrics(options, name, streams.err, &metrics))
    return {};
  auto output = std::make_unique<LiveOutputs>();
  output->Add(MakeLiveOutput(streams.out, streams.outIsTerminal, shownName));
  if (metrics)
    output->Add(std::move(metrics));
  // Weeks of log in a bounded space: the latest events listed, all counted.
  SummaryBuilder builder(QuorlCommands(), Retention::kRecentEvents);
  // What there is to catch up with, for the progress shown while it is read.
  const std::uint64_t size = pattern                             ? PatternSize(name)
                             : at.kind == NameState::Kind::kFile ? at.size
                                                                 : 0;
  error = Follower(*source, *stop, *output, streams.err,
                   streams.errIsTerminal ? streams.err : nullptr, name, size)
              .Run(builder);
  Summary summary = builder.Finish();
  // A metrics file keeps the figures of the whole log once the follower has
  // ended (a service that closes its standard input to stop it reads them).
  output->Finish(summary);
  const support::Error writeError = output->WriteError();
  // The terminal is given back as it was before anything more is written to it.
  output.reset();
  if (error)
    std::fprintf(streams.err, "quorl-report: cannot read %s: %s\n", shownName.c_str(),
                 error.Message().c_str());
  if (writeError)
    std::fprintf(streams.err, "quorl-report: cannot write standard output: %s\n",
                 writeError.Message().c_str());
  // Nothing could read a summary where the status lines could not be written.
  const bool print = !streams.outIsTerminal && !writeError;
  return {std::move(summary), print, static_cast<bool>(error) || static_cast<bool>(writeError)};
}

}  // namespace report
