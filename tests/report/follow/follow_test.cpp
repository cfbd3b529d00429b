// `quorl-report --follow` against the built program: a log that grows, is
// rotated, appears late, is kept in day files or comes on standard input is
// read whole, no line twice and none lost; what is not a file, closed
// descriptors and a reader gone neither hold it up nor pass unsaid. The
// oracle is the one-shot report of every byte written, in the order the
// follower meets them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report/follow/stop_request.h"
#include "tests/common/child_process.h"
#include "tests/common/file_text.h"
#include "tests/common/read_position.h"
#include "tests/report/poll_lines.h"
#include "tests/report/report_run.h"

namespace report {
namespace {

using namespace std::chrono_literals;
using test::Fixture;
using test::ScratchFolder;
using test::StampedLines;

// Lines [from, to) of a fixture log, each with its line feed.
std::string FixtureLines(const std::string& name, int from, int to) {
  std::istringstream in(test::ReadFile(Fixture(name)));
  std::string text, line;
  for (int i = 0; i < to && std::getline(in, line); ++i)
    if (i >= from)
      text += line + "\n";
  return text;
}

// UTF-16LE of ASCII text, with its byte-order mark when `mark`, line feeds as CRLF.
std::string Utf16Crlf(const std::string& text, bool mark) {
  std::string out = mark ? "\xFF\xFE" : "";
  for (char c : text) {
    if (c == '\n')
      out += std::string("\r\0", 2);
    out += c;
    out += '\0';
  }
  return out;
}

// Waits until the follower has read `path` to its end.
bool WaitUntilRead(pid_t pid, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && fixtures::ReadPosition(pid, path) == static_cast<long long>(size))
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Waits until the follower holds `path` open, its signals taken by then.
bool WaitUntilOpen(pid_t pid, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fixtures::ReadPosition(pid, path) >= 0)
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A loopback port that was free a moment ago.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    ADD_FAILURE() << "no loopback port";
  ::close(fd);
  return ntohs(address.sin_port);
}

// Waits until a pipe holds nothing more for its reader.
bool WaitUntilDrained(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0)
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// As a writer that did not open its file for appending goes on after a
// copytruncate: at the offset it had reached.
void WriteAt(const std::string& path, std::uint64_t offset, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// The JSON summary after the status lines.
std::string FinalJson(const std::string& out) {
  if (out.starts_with("{\n"))
    return out;
  const std::size_t start = out.find("\n{\n");
  return start == std::string::npos ? "" : out.substr(start + 1);
}

std::string OneShotJson(const std::string& log) {
  return test::RunProgram({"--json"}, log).out;
}

// One change to the followed log, and the wait for the follower to read it.
struct Step {
  enum class Op {
    kAppend,
    kWriteAtOldEnd,
    kWriteOver,  // `bytes` written over the file from its start, its size kept
    kTruncate,   // to `size`
    kCopy,       // to `to`
    kRename,
    kCreate,
    kWaitRead,
    kPause,
    kHoldUp,  // the follower stopped (a loaded machine), then
    kResume,  // continued
  };
  Op op;
  std::string file;   // in the scratch folder
  std::string bytes;  // kAppend, kWriteAtOldEnd, kWriteOver
  std::string to;     // kRename, kCopy
  std::uint64_t size = 0;
};

Step Grow(std::string file, std::string bytes) {
  return {Step::Op::kAppend, std::move(file), std::move(bytes), {}};
}
Step WaitRead(std::string file) {
  return {Step::Op::kWaitRead, std::move(file), {}, {}};
}
Step Do(Step::Op op) {
  return {op, {}, {}, {}};
}

TEST(FollowTest, EveryLineOnceThroughGrowthRotationLateFilesAndDayFiles) {
  const std::string a = FixtureLines("port_away_back.log", 0, 30);
  const std::string b = FixtureLines("port_away_back.log", 30, 60);
  const std::string c = FixtureLines("conflicts_restart.log", 0, 40);
  const std::string d = FixtureLines("conflicts_restart.log", 40, 55);
  const std::string e = FixtureLines("conflicts_restart.log", 55, 70);
  const std::string cut = b.substr(0, b.size() / 2 + 7);  // ends inside a line
  const std::string utf16 = Utf16Crlf(a + b, true);
  const std::string thousand = StampedLines(7 * 3600, 1000);
  const std::string hundred = StampedLines(9 * 3600, 100);
  const std::string sameSize = StampedLines(8 * 3600, 1000);  // another hour, as long
  const std::string regrown = StampedLines(10 * 3600, 1500);
  struct Case {
    const char* name;
    std::string initial;      // quorl.log before the follower starts; none when empty
    std::vector<Step> steps;  // then
    std::string expected;     // every byte as the follower meets them
    int endSignal = SIGTERM;
    int lines = -1;  // the lines counted, where a count is the point
    std::string followed = "quorl.log";
    std::vector<std::pair<std::string, std::string>> filesAtStart = {};  // name, bytes
  } cases[] = {
      {"grows", a, {WaitRead("quorl.log"), Grow("quorl.log", b), WaitRead("quorl.log")}, a + b},
      {"a line cut mid-write waits for its end",
       a + cut,
       {WaitRead("quorl.log"),
        {Step::Op::kPause, {}, {}, {}},
        Grow("quorl.log", b.substr(cut.size())),
        WaitRead("quorl.log")},
       a + b},
      {"UTF-16 with CRLF, written in odd pieces",
       utf16.substr(0, 1001),
       {WaitRead("quorl.log"), Grow("quorl.log", utf16.substr(1001, 999)), WaitRead("quorl.log"),
        Grow("quorl.log", utf16.substr(2000)), WaitRead("quorl.log")},
       utf16},
      {"emptied in place by copytruncate, appended to",
       c,
       {WaitRead("quorl.log"),
        {Step::Op::kTruncate, "quorl.log", {}, {}},
        Grow("quorl.log", d),
        WaitRead("quorl.log")},
       c + d},
      {"emptied in place, written on at the old offset",
       c,
       {WaitRead("quorl.log"),
        {Step::Op::kTruncate, "quorl.log", {}, {}},
        {Step::Op::kWriteAtOldEnd, "quorl.log", d, {}},
        WaitRead("quorl.log")},
       c + d},
      {"renamed, the old file written on, then a new one",
       c,
       {WaitRead("quorl.log"),
        {Step::Op::kRename, "quorl.log", {}, "quorl.log.1"},
        Grow("quorl.log.1", d),
        WaitRead("quorl.log.1"),
        {Step::Op::kCreate, "quorl.log", {}, {}},
        Grow("quorl.log.1", e),
        WaitRead("quorl.log.1"),
        Grow("quorl.log", a),
        WaitRead("quorl.log")},
       c + d + e + a},
      {"copytruncate while the follower is held up, regrown past its position",
       thousand,
       {WaitRead("quorl.log"),
        Do(Step::Op::kHoldUp),
        {Step::Op::kCopy, "quorl.log", {}, "quorl.log.1"},
        {Step::Op::kTruncate, "quorl.log", {}, {}, 0},
        Grow("quorl.log", regrown),
        Do(Step::Op::kResume),
        WaitRead("quorl.log")},
       thousand + regrown,
       SIGTERM,
       2500},
      {"cut to half, then 100 lines more",
       thousand,
       {WaitRead("quorl.log"),
        {Step::Op::kTruncate, "quorl.log", {}, {}, thousand.size() / 2},
        WaitRead("quorl.log"),  // gone on from the new end
        Grow("quorl.log", hundred),
        WaitRead("quorl.log")},
       thousand + hundred,
       SIGTERM,
       1100},
      {"rewritten in place at the same size",
       thousand,
       {WaitRead("quorl.log"),
        {Step::Op::kWriteOver, "quorl.log", sameSize, {}},
        Do(Step::Op::kPause),
        Grow("quorl.log", hundred),  // a size to wait for
        WaitRead("quorl.log")},
       thousand + sameSize + hundred,
       SIGTERM,
       2100},
      {"grows, ended by SIGHUP", a, {WaitRead("quorl.log")}, a, SIGHUP},
      {"grows, ended by SIGQUIT", a, {WaitRead("quorl.log")}, a, SIGQUIT},
      {"appears late, ended by SIGINT",
       "",
       {{Step::Op::kPause, {}, {}, {}},
        Grow("quorl.log", a),
        WaitRead("quorl.log"),
        Grow("quorl.log", b),
        WaitRead("quorl.log")},
       a + b,
       SIGINT},
      {"day files in date order, then the next day's as it appears",
       "",
       {WaitRead("quorl-COM3-2026-12-16.log"), Grow("quorl-COM3-2026-12-17.log", e),
        WaitRead("quorl-COM3-2026-12-17.log"), Grow("quorl-COM3-2026-12-17.log", a),
        WaitRead("quorl-COM3-2026-12-17.log")},
       c + d + e + a,
       SIGTERM,
       -1,
       "quorl-COM3-*.log",
       {{"quorl-COM3-2026-12-16.log", d}, {"quorl-COM3-2026-12-15.log", c}}},
      {"day files, none at first, ended by SIGINT",
       "",
       {Do(Step::Op::kPause), Grow("quorl-COM3-2026-12-16.log", a),
        WaitRead("quorl-COM3-2026-12-16.log"), Grow("quorl-COM3-2026-12-17.log", b),
        WaitRead("quorl-COM3-2026-12-17.log")},
       a + b,
       SIGINT,
       -1,
       "quorl-COM3-*.log"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScratchFolder folder;
    const std::string log = folder.Path("quorl.log");
    if (!k.initial.empty())
      folder.Write("quorl.log", k.initial);
    for (const auto& [file, bytes] : k.filesAtStart)
      folder.Write(file, bytes);
    fixtures::ChildProcess follower(QUORL_REPORT, {"--follow", "--json", folder.Path(k.followed)});
    std::uint64_t oldEnd = 0;
    for (const Step& step : k.steps) {
      const std::string path = folder.Path(step.file);
      switch (step.op) {
        case Step::Op::kAppend:
          fixtures::AppendFile(path, step.bytes);
          break;
        case Step::Op::kWriteAtOldEnd:
          WriteAt(path, oldEnd, step.bytes);
          break;
        case Step::Op::kWriteOver: {
          std::fstream over(path, std::ios::binary | std::ios::in | std::ios::out);
          over << step.bytes;
          break;
        }
        case Step::Op::kTruncate:
          oldEnd = std::filesystem::file_size(path);
          std::filesystem::resize_file(path, step.size);
          break;
        case Step::Op::kCopy:
          std::filesystem::copy_file(path, folder.Path(step.to));
          break;
        case Step::Op::kRename:
          std::filesystem::rename(path, folder.Path(step.to));
          break;
        case Step::Op::kCreate:
          fixtures::AppendFile(path, "");
          break;
        case Step::Op::kWaitRead:
          ASSERT_TRUE(WaitUntilRead(follower.pid(), path)) << step.file << "\n" << follower.Tail();
          break;
        case Step::Op::kPause:
          std::this_thread::sleep_for(300ms);
          break;
        case Step::Op::kHoldUp:
          follower.Signal(SIGSTOP);
          break;
        case Step::Op::kResume:
          follower.Signal(SIGCONT);
          break;
      }
    }
    follower.Signal(k.endSignal);
    ASSERT_TRUE(follower.WaitExit(10s));
    EXPECT_EQ(follower.ExitCode(), 0) << follower.Stderr();
    const std::string expected = OneShotJson(k.expected);
    ASSERT_TRUE(expected.starts_with("{\n  \"lines\": ")) << expected;
    ASSERT_FALSE(expected.starts_with("{\n  \"lines\": 0,")) << "a case with lines to count";
    EXPECT_EQ(FinalJson(follower.Stdout()), expected) << follower.Stdout();
    if (k.lines >= 0) {
      EXPECT_TRUE(FinalJson(follower.Stdout())
                      .starts_with("{\n  \"lines\": " + std::to_string(k.lines) + ","));
    }
  }
}

// The status line shown once the follower has caught up counts only whole
// lines: the one still being written is not a line yet.
TEST(FollowTest, FiguresAfterCatchingUpLeaveOutALineStillBeingWritten) {
  const std::string a = FixtureLines("port_away_back.log", 0, 20);
  ScratchFolder folder;
  const std::string log = folder.Write("quorl.log", a + "2026/12/16 07:26:40 FixRead:Se");
  fixtures::ChildProcess follower(QUORL_REPORT, {"--follow", log});
  std::string first;
  ASSERT_TRUE(follower.ReadLines(
      10s,
      [&](const fixtures::ChildProcess::Line& line) {
        first = line.text;
        return true;
      },
      fixtures::ChildProcess::Pipe::kStdout));
  EXPECT_TRUE(first.find(" lines 20 ") != std::string::npos) << first;
  follower.Signal(SIGTERM);
  ASSERT_TRUE(follower.WaitExit(10s));
  EXPECT_EQ(follower.ExitCode(), 0);
}

// Standard input is followed until it ends; the program then ends by itself.
TEST(FollowTest, StandardInputToItsEnd) {
  const std::string a = FixtureLines("conflicts_restart.log", 0, 40);
  const std::string b = FixtureLines("conflicts_restart.log", 40, 80);
  const std::string cut = a + b.substr(0, 20);
  ScratchFolder folder;
  const std::string fifo = folder.Path("input");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fixtures::ChildProcess follower(
      "/bin/sh", {"-c", "exec \"$0\" --follow --json - < \"$1\"", QUORL_REPORT, fifo});
  const int fd = ::open(fifo.c_str(), O_WRONLY);  // once the follower opens it too
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
  ASSERT_TRUE(WaitUntilDrained(fd));
  std::this_thread::sleep_for(300ms);
  const std::string rest = b.substr(20);
  ASSERT_EQ(::write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  ::close(fd);
  ASSERT_TRUE(follower.WaitExit(10s));
  EXPECT_EQ(follower.ExitCode(), 0) << follower.Stderr();
  EXPECT_EQ(FinalJson(follower.Stdout()), OneShotJson(a + b)) << follower.Stdout();
}

// Where the log should be: a FIFO, a device or a socket put in its place is
// waited out with one message, as a missing file is, and the file put back is
// read on; a pipe named at start is read to its end, as standard input is; a
// folder is an error. Nothing blocks: SIGTERM ends each at once.
TEST(FollowTest, WhatIsNotAFileNeverHoldsItUp) {
  const std::string a = FixtureLines("port_away_back.log", 0, 30);
  const std::string b = FixtureLines("port_away_back.log", 30, 60);
  const auto fifo = [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
  const auto device = [](const std::string& path) {
    std::filesystem::create_symlink("/dev/null", path);
  };
  const auto socket = [](const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the socket's name stays
  };
  const auto folder = [](const std::string& path) { std::filesystem::create_directory(path); };
  const auto file = [&](const std::string& path) { fixtures::WriteFile(path, a); };
  using Make = std::function<void(const std::string&)>;
  struct Case {
    const char* name;
    Make atStart;      // what the name stands for when the follower starts
    Make inPlace;      // then, once it has been read: put where the file was
    std::string said;  // once on standard error, after the log's path
    std::string read;  // every byte it reads, to the end
    int status = 0;    // after SIGTERM, or at its own end when the case has no SIGTERM
    bool endsItself = false;
  } cases[] = {
      {"a FIFO in place, then a file again", file, fifo,
       " is a FIFO, not a file: waiting for a file in its place", a + b},
      {"a device in place, then a file again", file, device,
       " is a device, not a file: waiting for a file in its place", a + b},
      {"a socket in place, then a file again", file, socket,
       " is a socket, not a file: waiting for a file in its place", a + b},
      {"started on a FIFO that no one writes to", fifo, {}, "", ""},
      {"started on a device",
       device,
       {},
       " is a device, not a file: waiting for a file in its place",
       ""},
      {"started on a folder", folder, {}, ": Is a directory", "", 1, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScratchFolder scratch;
    const std::string log = scratch.Path("quorl.log");
    k.atStart(log);
    fixtures::ChildProcess follower(QUORL_REPORT, {"--follow", "--json", log});
    if (k.said.empty()) {
      ASSERT_TRUE(WaitUntilOpen(follower.pid(), log)) << follower.Tail();
    }
    if (k.inPlace) {
      ASSERT_TRUE(WaitUntilRead(follower.pid(), log)) << follower.Tail();
      std::filesystem::remove(log);
      k.inPlace(log);
    }
    if (!k.said.empty()) {
      ASSERT_TRUE(follower.WaitForStderr(log + k.said, 10s)) << follower.Stderr();
    }
    if (k.inPlace) {
      std::filesystem::remove(log);
      fixtures::WriteFile(log, b);
      ASSERT_TRUE(WaitUntilRead(follower.pid(), log)) << follower.Tail();
    }
    if (!k.endsItself)
      follower.Signal(SIGTERM);
    ASSERT_TRUE(follower.WaitExit(10s)) << "still running";
    EXPECT_EQ(follower.ExitCode(), k.status) << follower.Stderr();
    if (!k.said.empty()) {
      const std::string& err = follower.Stderr();
      EXPECT_EQ(err.find(k.said), err.rfind(k.said)) << "said more than once:\n" << err;
    }
    if (!k.endsItself) {
      EXPECT_EQ(FinalJson(follower.Stdout()), OneShotJson(k.read)) << follower.Stdout();
    }
  }
}

// A pipe named at start (`<(command)` in a shell, which reads as
// /dev/fd/63) is followed as standard input is: to its end, where the
// follower ends by itself.
TEST(FollowTest, APipeNamedAtStartToItsEnd) {
  const std::string log = Fixture("conflicts_restart.log");
  fixtures::ChildProcess follower(
      "/bin/bash", {"-c", "exec \"$0\" --follow --json <(cat \"$1\")", QUORL_REPORT, log});
  ASSERT_TRUE(follower.WaitExit(10s)) << "still running";
  EXPECT_EQ(follower.ExitCode(), 0) << follower.Stderr();
  EXPECT_EQ(FinalJson(follower.Stdout()), OneShotJson(test::ReadFile(log))) << follower.Stdout();
}

// Standard descriptors closed at start: standard input closed is refused
// where it is to be read (it would read as empty, or, followed, as the
// follower's own signal pipe), and none of them becomes a descriptor the
// program opens, where what is meant for it would go: with 0 and 1 closed,
// the status lines would go into the follower's signal pipe and stop it.
TEST(FollowTest, ClosedStandardDescriptors) {
  ScratchFolder folder;
  const std::string log = folder.Write("quorl.log", FixtureLines("port_away_back.log", 0, 30));
  struct Case {
    const char* name;
    std::string command;  // for sh, with the program as $0 and the log as $1
    int status;
    std::string said;
    bool followsUntilStopped = false;
  } cases[] = {
      {"following standard input, closed", "exec \"$0\" --follow - 0<&-", 1,
       "quorl-report: cannot follow standard input: it is closed\n"},
      {"reading standard input, closed", "exec \"$0\" --json 0<&-", 1,
       "quorl-report: cannot read standard input: it is closed\n"},
      {"following a log with standard input and output closed",
       "exec \"$0\" --follow \"$1\" 0<&- 1>&-", 0, "", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fixtures::ChildProcess run("/bin/sh", {"-c", k.command, QUORL_REPORT, log});
    if (k.followsUntilStopped) {
      ASSERT_TRUE(WaitUntilRead(run.pid(), log)) << run.Tail();
      EXPECT_TRUE(run.RunsFor(300ms)) << "it stopped by itself";
      run.Signal(SIGTERM);
    }
    ASSERT_TRUE(run.WaitExit(10s)) << "still running";
    EXPECT_EQ(run.ExitCode(), k.status) << run.Stderr();
    EXPECT_EQ(run.Stderr(), k.said);
  }
}

// A reader of the status lines that has gone (`| head -1`) ends the follower
// with status 1 and the reason, with the metrics server or without it.
TEST(FollowTest, AReaderGoneEndsItWithStatusOne) {
  const std::string log = Fixture("port_away_back.log");
  for (const bool served : {false, true}) {
    SCOPED_TRACE(served ? "serving the metrics" : "alone");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);  // the reader gone before the first line
    std::string command = "exec \"$0\" --follow \"$1\" >&" + std::to_string(ends[1]);
    if (served)
      command += " --metrics 127.0.0.1:" + std::to_string(FreeLoopbackPort());
    fixtures::ChildProcess follower("/bin/sh", {"-c", command, QUORL_REPORT, log});
    ::close(ends[1]);
    ASSERT_TRUE(follower.WaitExit(10s)) << "still running";
    EXPECT_EQ(follower.EndSignal(), 0);
    EXPECT_EQ(follower.ExitCode(), 1);
    EXPECT_EQ(follower.Stderr(), "quorl-report: cannot write standard output: Broken pipe\n");
  }
}

TEST(FollowTest, AStopSignalIsARequestSeenBetweenReads) {
  support::Error error;
  const std::unique_ptr<StopRequest> stop = StopRequest::Take(&error);
  ASSERT_TRUE(stop) << error.Message();
  EXPECT_FALSE(stop->Requested());
  std::raise(SIGTERM);  // would end the test program without the request taking it
  stop->Sleep(10s);
  EXPECT_TRUE(stop->Requested());
}

}  // namespace
}  // namespace report
