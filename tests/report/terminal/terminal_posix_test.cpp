// The terminal on a pseudo-terminal: its size, a change of size told by
// SIGWINCH, what is refused, and the screen given back when it ends.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "report/terminal/terminal.h"
#include "tests/common/env.h"
#include "tests/common/pty_pair.h"

namespace report {
namespace {

using namespace std::chrono_literals;

// The slave side of a pseudo-terminal as an output stream, as standard output is.
class PtyOutput {
 public:
  PtyOutput() {
    const int fd = ::open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    out_ = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  }
  ~PtyOutput() {
    if (out_)
      std::fclose(out_);
  }
  PtyOutput(const PtyOutput&) = delete;
  PtyOutput& operator=(const PtyOutput&) = delete;

  std::FILE* Out() const { return out_; }
  void SetSize(unsigned short columns, unsigned short rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    ASSERT_EQ(::ioctl(pty_.MasterFd(), TIOCSWINSZ, &size), 0);
  }
  // What was written to the terminal: `want` bytes or what came in `timeout`.
  std::string Written(std::size_t want, std::chrono::milliseconds timeout = 5s) {
    const support::Bytes bytes = pty_.Read(want, timeout);
    return {bytes.begin(), bytes.end()};
  }
  // Whatever is written is there at once: a short look shows that nothing was.
  bool NothingWritten() { return Written(1, 50ms).empty(); }

 private:
  fixtures::PtyPair pty_;
  std::FILE* out_ = nullptr;
};

// TERM as the test found it, set back at the end.
class TermVariable {
 public:
  TermVariable() : saved_(fixtures::GetEnv("TERM")) {}
  ~TermVariable() {
    if (saved_)
      fixtures::SetEnv("TERM", saved_->c_str());
    else
      fixtures::UnsetEnv("TERM");
  }
  TermVariable(const TermVariable&) = delete;
  TermVariable& operator=(const TermVariable&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(TerminalPosixTest, SizeAndItsChangesAsTheTerminalTellsThem) {
  TermVariable term;
  fixtures::SetEnv("TERM", "xterm");
  PtyOutput pty;
  ASSERT_NE(pty.Out(), nullptr);
  pty.SetSize(100, 30);
  support::Error error;
  std::unique_ptr<Terminal> terminal = Terminal::Take(pty.Out(), &error);
  ASSERT_NE(terminal, nullptr) << error.Message();
  EXPECT_EQ(terminal->Size(), (ScreenSize{100, 30}));
  EXPECT_FALSE(terminal->Resized());
  pty.SetSize(80, 24);
  std::raise(SIGWINCH);  // what the terminal's process group is sent
  EXPECT_TRUE(terminal->Resized());
  EXPECT_FALSE(terminal->Resized()) << "told once";
  EXPECT_EQ(terminal->Size(), (ScreenSize{80, 24}));
}

TEST(TerminalPosixTest, TheScreenIsTakenAtTheFirstDrawingAndGivenBackAtTheEnd) {
  TermVariable term;
  fixtures::SetEnv("TERM", "xterm");
  PtyOutput pty;
  pty.SetSize(4, 1);
  struct sigaction before {};
  ::sigaction(SIGWINCH, nullptr, &before);
  struct sigaction tstpBefore {};
  ::sigaction(SIGTSTP, nullptr, &tstpBefore);
  {
    support::Error error;
    std::unique_ptr<Terminal> terminal = Terminal::Take(pty.Out(), &error);
    ASSERT_NE(terminal, nullptr) << error.Message();
    EXPECT_TRUE(pty.NothingWritten()) << "nothing before the first drawing";
    terminal->Size();
    terminal->Show({{"ab"}});
    const std::string first = TakeScreenText() + FrameText({{"ab"}}, {4, 1}, true);
    EXPECT_EQ(pty.Written(first.size()), first);
    terminal->Show({{"cd"}});
    const std::string second = FrameText({{"cd"}}, {4, 1}, false);
    EXPECT_EQ(pty.Written(second.size()), second);
  }
  const std::string giveBack = GiveBackScreenText();
  EXPECT_EQ(pty.Written(giveBack.size()), giveBack);
  struct sigaction after {};
  ::sigaction(SIGWINCH, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "SIGWINCH's action given back";
  ::sigaction(SIGTSTP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, tstpBefore.sa_handler) << "SIGTSTP's action given back";
}

TEST(TerminalPosixTest, NoBoardWhereThereIsNoTerminalToDrawOn) {
  TermVariable term;
  fixtures::SetEnv("TERM", "xterm");
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  support::Error error;
  EXPECT_EQ(Terminal::Take(file, &error), nullptr);
  EXPECT_EQ(error.Message(), "not a terminal");
  std::fclose(file);

  PtyOutput pty;
  for (const char* value : {"dumb", ""}) {
    fixtures::SetEnv("TERM", value);
    error = {};
    EXPECT_EQ(Terminal::Take(pty.Out(), &error), nullptr) << value;
    EXPECT_NE(error.Message().find("takes no cursor movements"), std::string::npos) << value;
  }
  fixtures::UnsetEnv("TERM");
  EXPECT_EQ(Terminal::Take(pty.Out(), &error), nullptr);
  EXPECT_TRUE(pty.NothingWritten()) << "nothing written to a terminal that was refused";
}

}  // namespace
}  // namespace report
