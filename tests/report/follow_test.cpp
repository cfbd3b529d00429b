// `quorl-report --follow` against the built program: a log that grows, is
// rotated, appears late or comes on standard input is read whole, no line
// twice and none lost. The oracle is the one-shot report of every byte
// written, in the order the follower meets them.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report/stop_request.h"
#include "report_run.h"
#include "tests/common/child_process.h"
#include "tests/common/read_position.h"

namespace report {
namespace {

using namespace std::chrono_literals;
using test::Fixture;
using test::ScratchFolder;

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

void AppendTo(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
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
  enum class Op { kAppend, kWriteAtOldEnd, kTruncate, kRename, kCreate, kWaitRead, kPause };
  Op op;
  std::string file;   // in the scratch folder
  std::string bytes;  // kAppend, kWriteAtOldEnd
  std::string to;     // kRename
};

Step Grow(std::string file, std::string bytes) {
  return {Step::Op::kAppend, std::move(file), std::move(bytes), {}};
}
Step WaitRead(std::string file) {
  return {Step::Op::kWaitRead, std::move(file), {}, {}};
}

TEST(FollowTest, EveryLineOnceThroughGrowthRotationAndLateFiles) {
  const std::string a = FixtureLines("port_away_back.log", 0, 30);
  const std::string b = FixtureLines("port_away_back.log", 30, 60);
  const std::string c = FixtureLines("conflicts_restart.log", 0, 40);
  const std::string d = FixtureLines("conflicts_restart.log", 40, 55);
  const std::string e = FixtureLines("conflicts_restart.log", 55, 70);
  const std::string cut = b.substr(0, b.size() / 2 + 7);  // ends inside a line
  const std::string utf16 = Utf16Crlf(a + b, true);
  struct Case {
    const char* name;
    std::string initial;      // quorl.log before the follower starts; none when empty
    std::vector<Step> steps;  // then
    std::string expected;     // every byte as the follower meets them
    int endSignal = SIGTERM;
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
      {"appears late, ended by SIGINT",
       "",
       {{Step::Op::kPause, {}, {}, {}},
        Grow("quorl.log", a),
        WaitRead("quorl.log"),
        Grow("quorl.log", b),
        WaitRead("quorl.log")},
       a + b,
       SIGINT},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScratchFolder folder;
    const std::string log = folder.Path("quorl.log");
    if (!k.initial.empty())
      folder.Write("quorl.log", k.initial);
    fixtures::ChildProcess follower(QUORL_REPORT, {"--follow", "--json", log});
    std::uint64_t oldEnd = 0;
    for (const Step& step : k.steps) {
      const std::string path = folder.Path(step.file);
      switch (step.op) {
        case Step::Op::kAppend:
          AppendTo(path, step.bytes);
          break;
        case Step::Op::kWriteAtOldEnd:
          WriteAt(path, oldEnd, step.bytes);
          break;
        case Step::Op::kTruncate:
          oldEnd = std::filesystem::file_size(path);
          std::filesystem::resize_file(path, 0);
          break;
        case Step::Op::kRename:
          std::filesystem::rename(path, folder.Path(step.to));
          break;
        case Step::Op::kCreate:
          AppendTo(path, "");
          break;
        case Step::Op::kWaitRead:
          ASSERT_TRUE(WaitUntilRead(follower.pid(), path)) << step.file << "\n" << follower.Tail();
          break;
        case Step::Op::kPause:
          std::this_thread::sleep_for(300ms);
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
