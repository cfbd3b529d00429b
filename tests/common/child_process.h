#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

// A built program run as a child: standard input from /dev/null, standard
// output and standard error into pipes that this side reads as they come and
// hands over line by line. It starts with SIGINT, SIGTERM, SIGHUP and SIGPIPE
// at their default actions, whatever this process inherited (a program that
// wants one ignored is started through nohup or a shell's trap). Every wait is
// bounded; a child still running at the end is killed and reaped.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Pipe { kStdout, kStderr };

  struct Options {
    // "NAME=value" entries for the child's environment, which is this
    // process's own with these added (or put in place of the same names).
    std::vector<std::string> env;
    // Whether Stderr() keeps all of standard error. A run that logs more than
    // a test could hold leaves it off; Tail() still has the last lines.
    bool keepStderr = true;
  };

  // One line as it came, without its line break.
  struct Line {
    std::string_view text;
    std::string_view message;   // the text without a log stamp in front
    Clock::time_point arrived;  // when its line break was read
  };
  // Gets each line; true ends the wait.
  using OnLine = std::function<bool(const Line&)>;

  // argv[0] is `path`, as a shell would pass it. Throws when the child cannot
  // be started.
  ChildProcess(const std::string& path, const std::vector<std::string>& args,
               const Options& options);
  ChildProcess(const std::string& path, const std::vector<std::string>& args)
      : ChildProcess(path, args, Options()) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Reads both pipes and hands each complete line of `pipe` to `onLine` until
  // it returns true (then true), or until `timeout` passes or `pipe` has ended
  // (then false). With a timeout of zero it takes only what has come already.
  // Lines of the other pipe are dropped; Stdout() and Stderr() keep the text.
  bool ReadLines(std::chrono::milliseconds timeout, const OnLine& onLine,
                 Pipe pipe = Pipe::kStderr);

  // Reads until all of standard error so far holds `text` (kept with
  // Options::keepStderr); false when `timeout` passes or it ends first.
  bool WaitForStderr(std::string_view text, std::chrono::milliseconds timeout);

  // Reads for `period`, handing over the lines of standard error; true when
  // the child still runs after it.
  bool RunsFor(std::chrono::milliseconds period, const OnLine& onLine = {});

  // Waits for the child's end, reading both pipes to their end meanwhile and
  // handing over the lines of standard error; false when `timeout` passed first.
  bool WaitExit(std::chrono::milliseconds timeout, const OnLine& onLine = {});

  // Closes this side of standard error, as a reader that goes away does: the
  // child's next write into it fails, and raises SIGPIPE in it.
  void CloseStderr();

  bool Running() { return !Ended(); }
  void Signal(int sig);
  // SIGKILL, then reaps it.
  void Kill();
  // SIGTERM, so that the program gives up its port and its lock file as a
  // service manager would stop it; SIGKILL when it has not ended after a
  // grace period. The destructor stops a child still running: a killed
  // program leaves its lock file, which names a process id the system soon
  // hands to another process.
  void Stop();

  // The exit status of a child that ended by itself; -1 otherwise.
  int ExitCode() const;
  // The signal that ended the child; 0 when none did, or when it was Kill().
  int EndSignal() const;

  const std::string& Stdout() const { return out_.kept; }
  // All of standard error when Options::keepStderr, else empty.
  const std::string& Stderr() const { return err_.kept; }
  std::uint64_t StdoutBytes() const { return out_.bytes; }
  std::uint64_t StderrBytes() const { return err_.bytes; }
  // Lines of standard error that did not begin with the log stamp: two lines
  // run together, or a message written past the logger.
  std::uint64_t UnstampedLines() const { return unstamped_; }
  // The last lines of standard error handed over, for a failure message.
  std::string Tail() const;

 private:
  struct Stream {
    int fd = -1;
    bool keep = true;
    std::string pending;                     // read, not yet handed over as lines
    std::deque<Clock::time_point> lineEnds;  // when each line break in `pending` came
    std::string kept;
    std::uint64_t bytes = 0;
  };

  bool Ended();
  // Waits up to `wait` for either pipe and reads what came; false when nothing did.
  bool Poll(std::chrono::milliseconds wait);
  static void ReadSome(Stream& stream);
  // Hands over the complete lines of both pipes, those of `pipe` to `onLine`;
  // true as soon as it returns true.
  bool HandOver(const OnLine& onLine, Pipe pipe);
  bool HandOverLines(Stream& stream, const OnLine& onLine, bool isStderr);

  pid_t pid_ = -1;
  Stream out_;
  Stream err_;
  bool ended_ = false;
  bool killed_ = false;
  int status_ = 0;
  std::uint64_t unstamped_ = 0;
  std::deque<std::string> tail_;
};

}  // namespace fixtures
