#include "bench/soak/soak_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "support/duration_text.h"
#include "tests/common/child_process.h"
#include "tests/common/memory_watch.h"
#include "tests/common/process_counts.h"
#include "tests/common/process_cpu.h"
#include "tests/common/read_position.h"

namespace soak {

namespace {

namespace fs = std::filesystem;
using fixtures::ChildProcess;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// How long each way out may take before the run counts as broken.
constexpr milliseconds kStartWait = seconds(20);
constexpr milliseconds kStopWait = seconds(30);
// The run ends after its set length at a moment when quorl has had its port
// back for this long and the next unplug is as far away, so that every
// unplug is seen lost and back and the last samples count.
constexpr milliseconds kEndClear = seconds(2);
constexpr milliseconds kStep = milliseconds(100);

// Resident memory each may add after settling: the allocators' arenas and
// the pages of what was read touched once more.
constexpr std::uint64_t kQuorlMarginKiB = 512;
constexpr std::uint64_t kFollowerMarginKiB = 2048;

Micros MicrosOf(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

Sample SampleOf(pid_t pid) {
  return Sample{MicrosOf(Clock::now()), fixtures::ProcessStatusKiB(pid, "VmRSS"),
                fixtures::DescriptorsOf(pid), fixtures::ThreadsOf(pid),
                fixtures::ProcessCpuSeconds(pid)};
}

// Whether a process is stopped (by SIGSTOP), from /proc/<pid>/stat.
bool IsStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

// The summary a follower prints last: its final JSON object.
std::string LastJson(const std::string& out) {
  const auto at = out.rfind("\n{\n");
  if (at != std::string::npos)
    return out.substr(at + 1);
  return out.starts_with("{") ? out : std::string();
}

class Runner {
 public:
  explicit Runner(const RunSettings& settings) : s_(settings) {
    result_.record = s_.out / "record.jsonl";
    // A name of its own (quorl's lock file is named by the port's last part),
    // by its absolute path (quorl takes a port name that does not begin with
    // '/' for a name under /dev, and --out may be relative).
    link_ = fs::absolute(s_.out) / fmt::format("soak-bus-{}", ::getpid());
    followedPath_ = s_.out / "followed.log";
  }

  RunResult Run() {
    if (!OpenFiles() || !StartSimulator() || !StartFollower() || !StartQuorl())
      return std::move(result_);
    const Clock::time_point start = Clock::now();
    result_.settledAt = MicrosOf(start + s_.schedule.settle);
    nextSample_ = start + s_.schedule.sampleEvery;
    nextTruncate_ = start + s_.schedule.truncateEvery;
    const Clock::time_point end = start + s_.schedule.length;
    while (Clock::now() < end || !CanEnd()) {
      if (!Step())
        return std::move(result_);
      if (Clock::now() > end + s_.schedule.unplugEvery + kStartWait) {
        Fail("quorl did not have its port back at the end");
        return std::move(result_);
      }
    }
    TakeSamples();
    Finish();
    return std::move(result_);
  }

 private:
  bool Fail(std::string what) {
    result_.error = std::move(what);
    return false;
  }

  // Opened close-on-exec ("e"): the programs started after must not hold
  // them, or the follower's descriptors would include the followed log twice.
  bool OpenFiles() {
    std::error_code error;
    fs::create_directories(s_.out, error);
    reference_.reset(std::fopen((s_.out / "quorl.log").c_str(), "we"));
    // Appended to, as a shell's 2>> does: after the copytruncate, the next
    // line goes to the start of the emptied file.
    std::ofstream(followedPath_, std::ios::trunc).close();
    followed_.reset(std::fopen(followedPath_.c_str(), "ae"));
    samples_.reset(std::fopen((s_.out / "samples.csv").c_str(), "we"));
    if (!reference_ || !followed_ || !samples_)
      return Fail("cannot write in " + s_.out.string());
    std::fputs("seconds,process,resident_kib,descriptors,threads,cpu_seconds\n", samples_.get());
    return true;
  }

  bool StartSimulator() {
    std::vector<std::string> args = {"--link",   link_.string(),
                                     "--record", result_.record.string(),
                                     "--log",    (s_.out / "bussim.log").string()};
    const std::vector<std::string> faults = SimulatorFaultOptions(s_.schedule, s_.seed);
    args.insert(args.end(), faults.begin(), faults.end());
    sim_ = std::make_unique<ChildProcess>(s_.bussim, args);
    std::string port;
    const bool named = sim_->ReadLines(
        kStartWait,
        [&](const ChildProcess::Line& line) {
          port = line.text;
          return true;
        },
        ChildProcess::Pipe::kStdout);
    if (!named || port != link_.string())
      return Fail("bussim named no port: " + sim_->Tail());
    // Its schedule starts as it names the port: the first unplug comes one
    // period after.
    simStarted_ = Clock::now();
    return true;
  }

  bool StartFollower() {
    follower_ = std::make_unique<ChildProcess>(
        s_.report,
        std::vector<std::string>{"--follow", "--json", "--metrics-file",
                                 (s_.out / "metrics.prom").string(), followedPath_.string()});
    return true;
  }

  bool StartQuorl() {
    ChildProcess::Options options;
    options.keepStderr = false;  // hours of it: kept here line by line instead
    quorl_ = std::make_unique<ChildProcess>(
        s_.quorl, std::vector<std::string>{"-com", link_.string()}, options);
    return true;
  }

  // Reads what came, then does what is due; false when a program has ended.
  bool Step() {
    quorl_->ReadLines(kStep, [this](const ChildProcess::Line& line) {
      TakeLine(line);
      return false;
    });
    // The follower's live lines, so that it never blocks on a full pipe.
    follower_->ReadLines(
        milliseconds(0), [](const ChildProcess::Line&) { return false; },
        ChildProcess::Pipe::kStdout);
    const std::pair<ChildProcess*, const char*> programs[] = {
        {quorl_.get(), "quorl"}, {sim_.get(), "bussim"}, {follower_.get(), "the follower"}};
    for (const auto& [process, name] : programs) {
      if (!process->Running())
        return Fail(fmt::format("{} ended by itself (status {}, signal {}): {}", name,
                                process->ExitCode(), process->EndSignal(), process->Tail()));
    }
    const Clock::time_point now = Clock::now();
    if (now >= nextSample_) {
      TakeSamples();
      nextSample_ += s_.schedule.sampleEvery;
    }
    if (now >= nextTruncate_) {
      if (!CopyTruncate())
        return false;
      // Each one at another moment of the unplug cycle: one in an unplug's
      // burst of failed reads, the next between two.
      nextTruncate_ += s_.schedule.truncateEvery + s_.schedule.unplugEvery / 3;
    }
    return true;
  }

  void TakeLine(const ChildProcess::Line& line) {
    const std::string text(line.text);
    lineStarts_.push_back(written_);
    written_ += text.size() + 1;
    for (std::FILE* f : {reference_.get(), followed_.get()}) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fputc('\n', f);
    }
    // The follower reads a line as soon as it is whole, as from quorl itself.
    std::fflush(followed_.get());
    const report::LineKind kind = report::ParseLogLine(text).kind;
    if (kind == report::LineKind::kPortLost)
      hasPort_ = false;
    else if (kind == report::LineKind::kOpenOk || kind == report::LineKind::kPortBack)
      hasPort_ = true;
    result_.lines.push_back(LoggedLine{text, MicrosOf(line.arrived)});
  }

  // quorl has its port, back for a while, and the next unplug is not near.
  bool CanEnd() const {
    const auto every = s_.schedule.unplugEvery;
    const auto phase = (Clock::now() - simStarted_) % every;
    return hasPort_ && phase > s_.schedule.unplugFor + kEndClear && every - phase > kEndClear;
  }

  void TakeSamples() {
    if (result_.processes.empty()) {
      result_.processes.push_back(SampledProcess{"quorl", {}, kQuorlMarginKiB, true});
      result_.processes.push_back(SampledProcess{"follower", {}, kFollowerMarginKiB, false});
    }
    const pid_t pids[] = {quorl_->pid(), follower_->pid()};
    std::string shown;
    for (std::size_t i = 0; i < 2; ++i) {
      const Sample sample = SampleOf(pids[i]);
      SampledProcess& p = result_.processes[i];
      p.samples.push_back(sample);
      const double at = static_cast<double>(sample.t - MicrosOf(started_)) / 1e6;
      std::fprintf(samples_.get(), "%.1f,%s,%llu,%d,%d,%.3f\n", at, p.name.c_str(),
                   static_cast<unsigned long long>(sample.residentKiB), sample.descriptors,
                   sample.threads, sample.cpuSeconds);
      shown += fmt::format("  {} {:.1f} MB {} fds {} threads {:.1f} s CPU", p.name,
                           static_cast<double>(sample.residentKiB) / 1024, sample.descriptors,
                           sample.threads, sample.cpuSeconds);
    }
    std::fflush(samples_.get());
    std::printf(
        "[%s]%s  %zu lines\n",
        support::DurationText(std::chrono::duration_cast<seconds>(Clock::now() - started_)).c_str(),
        shown.c_str(), result_.lines.size());
    std::fflush(stdout);
  }

  // As logrotate's copytruncate does it, with the follower held still for
  // the moment of it, so that how far it had read is known exactly.
  bool CopyTruncate() {
    const pid_t pid = follower_->pid();
    ::kill(pid, SIGSTOP);
    const auto until = Clock::now() + seconds(5);
    while (!IsStopped(pid) && Clock::now() < until)
      std::this_thread::sleep_for(milliseconds(1));
    std::fflush(followed_.get());
    std::error_code error;
    const std::uint64_t size = fs::file_size(followedPath_, error);
    const long long at = fixtures::ReadPosition(pid, followedPath_.string());
    const fs::path copy = followedPath_.string() + "." + std::to_string(++truncations_);
    fs::copy_file(followedPath_, copy, fs::copy_options::overwrite_existing, error);
    const bool emptied = ::ftruncate(::fileno(followed_.get()), 0) == 0;
    ::kill(pid, SIGCONT);
    if (error || !emptied)
      return Fail("the copytruncate of " + followedPath_.string() + " failed");
    TruncationWindow window{size, at < 0 ? 0 : static_cast<std::uint64_t>(at), 0, false};
    MarkLost(followedFrom_ + window.followerAt, followedFrom_ + size, window);
    result_.figures.windows.push_back(window);
    std::printf("copytruncate %d: %llu bytes, the follower had read %lld: %zu lines lost%s\n",
                truncations_, static_cast<unsigned long long>(size), at, window.linesLost,
                window.cutLine ? " and one cut" : "");
    followedFrom_ += size;
    return true;
  }

  // Lines of the reference copy between these offsets never reached the follower.
  void MarkLost(std::uint64_t from, std::uint64_t to, TruncationWindow& window) {
    lost_.resize(lineStarts_.size(), false);
    for (std::size_t i = 0; i < lineStarts_.size(); ++i) {
      const std::uint64_t begin = lineStarts_[i];
      const std::uint64_t end = begin + result_.lines[i].text.size() + 1;
      if (end <= from || begin >= to)
        continue;
      lost_[i] = true;
      if (begin < from)
        window.cutLine = true;
      else
        ++window.linesLost;
    }
  }

  void Finish() {
    quorl_->Signal(SIGTERM);
    quorl_->WaitExit(kStopWait, [this](const ChildProcess::Line& line) {
      TakeLine(line);
      return false;
    });
    sim_->Signal(SIGTERM);
    sim_->WaitExit(kStopWait);
    std::fflush(reference_.get());
    std::fflush(followed_.get());
    // Everything written is read before the follower is told to stop.
    std::error_code error;
    const auto size = static_cast<long long>(fs::file_size(followedPath_, error));
    const auto until = Clock::now() + kStopWait;
    while (fixtures::ReadPosition(follower_->pid(), followedPath_.string()) < size &&
           Clock::now() < until)
      follower_->ReadLines(
          kStep, [](const ChildProcess::Line&) { return false; }, ChildProcess::Pipe::kStdout);
    follower_->Signal(SIGTERM);
    follower_->WaitExit(kStopWait);
    result_.figures.followerJson = LastJson(follower_->Stdout());
    WriteFile(s_.out / "follower.json", result_.figures.followerJson);
    lost_.resize(result_.lines.size(), false);
    const fs::path lessLost = s_.out / "quorl-less-lost.log";
    std::string kept;
    for (std::size_t i = 0; i < result_.lines.size(); ++i)
      if (!lost_[i])
        kept += result_.lines[i].text + "\n";
    WriteFile(lessLost, kept);
    result_.figures.oneShotJson = OneShot(lessLost);
    result_.figures.wholeJson = OneShot(s_.out / "quorl.log");
    WriteFile(s_.out / "one-shot.json", result_.figures.oneShotJson);
  }

  std::string OneShot(const fs::path& log) const {
    ChildProcess report(s_.report, {"--json", log.string()});
    report.WaitExit(kStopWait);
    return report.Stdout();
  }

  static void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
  }

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  using File = std::unique_ptr<std::FILE, FileCloser>;

  const RunSettings& s_;
  RunResult result_;
  fs::path link_;
  fs::path followedPath_;
  File reference_;
  File followed_;
  File samples_;
  std::unique_ptr<ChildProcess> sim_;
  std::unique_ptr<ChildProcess> follower_;
  std::unique_ptr<ChildProcess> quorl_;
  const Clock::time_point started_ = Clock::now();
  Clock::time_point nextSample_;
  Clock::time_point nextTruncate_;
  Clock::time_point simStarted_;
  bool hasPort_ = false;
  std::vector<std::uint64_t> lineStarts_;  // each line's offset in the reference copy
  std::uint64_t written_ = 0;
  std::uint64_t followedFrom_ = 0;  // where the followed file begins in the reference copy
  std::vector<bool> lost_;          // lines the follower could not read
  int truncations_ = 0;
};

}  // namespace

RunResult RunSoak(const RunSettings& settings) {
  try {
    return Runner(settings).Run();
  } catch (const std::exception& e) {
    // A program that cannot be started, a pipe that cannot be made.
    RunResult result;
    result.error = e.what();
    return result;
  }
}

}  // namespace soak
