/*
 * Starts a program with its standard output and error on pipes and turns what it writes into timed
 * lines for a test's callback. Nothing is read in the background: bytes move only while a caller
 * waits in ReadLines, WaitForStderr, RunsFor or WaitExit. There Poll finds a ready pipe, ReadSome
 * appends to that stream's buffer, and HandOver cuts complete lines out of it. The child's end is
 * noted once, by the waitpid in Ended or Kill, and its process id gets no signal after that.
 */
#include "tests/common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "tests/common/argv.h"
#include "tests/common/log_stamp.h"

extern char** environ;

namespace fixtures {
namespace {

constexpr std::size_t kTailLines = 30;

// This process's environment with `extra` added, an entry of `extra` taking
// the place of one with the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  // "TZ=UTC" gives "TZ"; an entry without '=' counts whole as its name, since substr takes npos as
  // "to the end".
  const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
      return nameOf(x) == nameOf(entry);
    });
    if (!replaced)
      entries.emplace_back(entry);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// Setting -1 makes a second call harmless, and a negative fd is also how the reading loops know
// that a stream has ended.
void CloseFd(int& fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args,
                           const Options& options) {
  int out[2];
  int err[2];
  // The child keeps only the dup2 copies, which lose the close-on-exec flag. Without the flag,
  // another child started meanwhile could inherit a write end and hold off the end of file here.
  if (::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2");
  if (::pipe2(err, O_CLOEXEC) != 0) {
    CloseFd(out[0]);
    CloseFd(out[1]);
    throw std::runtime_error("pipe2");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> words = {path};
  words.insert(words.end(), args.begin(), args.end());
  Argv argv(std::move(words));
  Argv envp(ChildEnvironment(options.env));  // a null-terminated list, as argv is
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t atDefault;
  sigemptyset(&atDefault);
  // An ignored signal stays ignored across exec, so these are reset explicitly; the set counts
  // only with the SETSIGDEF flag below.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    sigaddset(&atDefault, signal);
  posix_spawnattr_setsigdefault(&attributes, &atDefault);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int spawned =
      ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv.argv(), envp.argv());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // A pipe reports its end only when the last write end is closed, so this side must give up its
  // own copies.
  CloseFd(out[1]);
  CloseFd(err[1]);
  out_.fd = out[0];
  err_.fd = err[0];
  err_.keep = options.keepStderr;
  // The destructor does not run when a constructor throws, so the read ends are closed here.
  // posix_spawn returns its error number, hence no errno.
  if (spawned != 0) {
    pid_ = -1;
    CloseFd(out_.fd);
    CloseFd(err_.fd);
    throw std::runtime_error("posix_spawn " + path + ": " +
                             std::generic_category().message(spawned));
  }
}

ChildProcess::~ChildProcess() {
  Stop();
  CloseFd(out_.fd);
  CloseFd(err_.fd);
}

bool ChildProcess::ReadLines(std::chrono::milliseconds timeout, const OnLine& onLine, Pipe pipe) {
  const auto deadline = Clock::now() + timeout;
  const Stream& stream = pipe == Pipe::kStdout ? out_ : err_;
  for (;;) {
    // Comes before the check for a closed pipe, so that lines read just ahead of the end still
    // reach the callback.
    if (HandOver(onLine, pipe))
      return true;
    if (stream.fd < 0)
      return false;
    // Rounded up, so 0.4 ms left polls for 1 ms where rounding down would spin on zero waits.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (!Poll(std::max(left, std::chrono::milliseconds(0))) && left.count() <= 0)
      return false;
  }
}

bool ChildProcess::WaitForStderr(std::string_view text, std::chrono::milliseconds timeout) {
  // Searches the text of earlier waits too, so a message that has already been read is found
  // without waiting.
  const auto holds = [&] { return err_.kept.find(text) != std::string::npos; };
  return holds() || ReadLines(timeout, [&](const Line&) { return holds(); });
}

bool ChildProcess::RunsFor(std::chrono::milliseconds period, const OnLine& onLine) {
  const auto until = Clock::now() + period;
  ReadLines(period, [&](const Line& line) {
    if (onLine)
      onLine(line);
    return false;
  });
  // Standard error may end before the child does.
  while (Clock::now() < until && Running())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return Running();
}

bool ChildProcess::WaitExit(std::chrono::milliseconds timeout, const OnLine& onLine) {
  const auto deadline = Clock::now() + timeout;
  const OnLine handOver = [&](const Line& line) {
    if (onLine)
      onLine(line);
    return false;
  };
  // The pipes are read while waiting because a child blocked on a full pipe could not exit. A
  // grandchild holding a write end keeps the wait going after the child's end.
  while (Running() || out_.fd >= 0 || err_.fd >= 0) {
    if (Clock::now() >= deadline)
      return false;
    Poll(std::chrono::milliseconds(20));
    HandOver(handOver, Pipe::kStderr);
  }
  return true;
}

void ChildProcess::CloseStderr() {
  CloseFd(err_.fd);
}

void ChildProcess::Signal(int sig) {
  // Until Ended has reaped the child, the system cannot give its id to another process, so the
  // signal cannot go astray.
  if (pid_ > 0 && !Ended())
    ::kill(pid_, sig);
}

void ChildProcess::Stop() {
  // Long enough for a sanitizer build on a loaded machine to release its port.
  constexpr auto kGrace = std::chrono::seconds(5);
  Signal(SIGTERM);
  const auto deadline = Clock::now() + kGrace;
  while (!Ended() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Does nothing when the child ended within the grace period, so ExitCode and EndSignal then tell
  // how it took SIGTERM.
  Kill();
}

void ChildProcess::Kill() {
  if (pid_ <= 0 || Ended())
    return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
  killed_ = true;
  status_ = status;
}

int ChildProcess::ExitCode() const {
  return ended_ && !killed_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int ChildProcess::EndSignal() const {
  return ended_ && !killed_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

std::string ChildProcess::Tail() const {
  std::string text;
  for (const std::string& line : tail_)
    text += line + "\n";
  return text;
}

bool ChildProcess::Ended() {
  // A reaped id must not be waited for again, so the stored result answers from then on.
  if (ended_ || pid_ <= 0)
    return ended_;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    ended_ = true;
    status_ = status;
  }
  return ended_;
}

bool ChildProcess::Poll(std::chrono::milliseconds wait) {
  pollfd fds[2];
  Stream* streams[2];
  nfds_t count = 0;
  for (Stream* stream : {&out_, &err_}) {
    if (stream->fd < 0)
      continue;
    fds[count] = {stream->fd, POLLIN, 0};
    streams[count++] = stream;
  }
  if (count == 0) {
    // With both pipes closed the wait still takes its time, which keeps WaitExit from spinning
    // until the child ends.
    std::this_thread::sleep_for(wait);
    return false;
  }
  if (::poll(fds, count, static_cast<int>(wait.count())) <= 0)
    return false;
  for (nfds_t i = 0; i < count; ++i) {
    // Any event counts, not just POLLIN: a hang-up may come alone, and only the read that returns
    // 0 closes the stream.
    if (fds[i].revents != 0)
      ReadSome(*streams[i]);
  }
  return true;
}

void ChildProcess::ReadSome(Stream& stream) {
  char buf[65536];
  const ssize_t n = ::read(stream.fd, buf, sizeof buf);
  if (n < 0 && errno == EINTR)
    return;
  if (n <= 0) {
    CloseFd(stream.fd);
    return;
  }
  const auto arrived = Clock::now();
  const std::string_view chunk(buf, static_cast<std::size_t>(n));
  // Keeps one time in lineEnds for each line break in pending. With "a" pending, the chunk
  // "b\nc\nd" adds two equal times and leaves "ab\nc\nd".
  for (std::size_t at = chunk.find('\n'); at != std::string_view::npos;
       at = chunk.find('\n', at + 1)) {
    stream.lineEnds.push_back(arrived);
  }
  stream.pending += chunk;
  stream.bytes += chunk.size();
  if (stream.keep)
    stream.kept += chunk;
}

bool ChildProcess::HandOver(const OnLine& onLine, Pipe pipe) {
  const bool toStdout = pipe == Pipe::kStdout;
  // Both calls run before the results are combined, so a match on one pipe does not skip the
  // other's lines or the count of unstamped ones.
  const bool doneOut = HandOverLines(out_, toStdout ? onLine : OnLine(), false);
  const bool doneErr = HandOverLines(err_, toStdout ? OnLine() : onLine, true);
  return doneOut || doneErr;
}

// The views in Line point into pending and hold only during the callback, which must copy what it
// keeps and not start another wait on this child.
bool ChildProcess::HandOverLines(Stream& stream, const OnLine& onLine, bool isStderr) {
  std::size_t from = 0;
  bool done = false;
  while (!done && !stream.lineEnds.empty()) {
    const std::size_t end = stream.pending.find('\n', from);
    const std::string_view text(stream.pending.data() + from, end - from);
    const Line line{text, LogMessage(text), stream.lineEnds.front()};
    stream.lineEnds.pop_front();
    if (isStderr) {
      unstamped_ += IsStamped(text) ? 0 : 1;
      if (tail_.size() == kTailLines)
        tail_.pop_front();
      tail_.emplace_back(text);
    }
    done = onLine && onLine(line);
    from = end + 1;
  }
  // Erased once, after the loop, as the offsets count from the old start. Lines after the one that
  // ended the wait, and an unfinished last line, stay for the next call.
  stream.pending.erase(0, from);
  return done;
}

}  // namespace fixtures
