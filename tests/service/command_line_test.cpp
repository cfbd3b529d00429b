/*
 * Checks how a list of separate arguments becomes a service command or a refusal. ReadCommandLine
 * returns a command together with an optional error, so the tests of good lines check the error
 * before the fields, and the tests of refused lines look only at the error's text. One test passes
 * the output of RunArguments back through ReadCommandLine, so a change to either has to keep the
 * two in step.
 */
#include "service/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using service::Action;
using service::ReadCommandLine;

TEST(ServiceCommandLine, InstallTakesThePortAndEveryOption) {
  // Both spellings of an option are mixed here: the value as the next argument, and after an
  // equals sign. A value with a space is one element and must come back whole.
  const service::CommandRead read =
      ReadCommandLine({"install", "COM3", "--baud", "19200", "--log-dir=D:\\logs", "--keep-days",
                       "7", "--metrics-file", "C:\\te xt\\q.prom", "--bus", "line 1"});
  ASSERT_EQ(read.error, std::nullopt);
  const service::ServiceCommand& c = read.command;
  EXPECT_EQ(c.action, Action::kInstall);
  EXPECT_EQ(c.port, "COM3");
  EXPECT_EQ(c.baud, 19200);
  EXPECT_EQ(c.logDir, "D:\\logs");
  EXPECT_EQ(c.keepDays, 7);
  EXPECT_EQ(c.metricsFile, "C:\\te xt\\q.prom");
  EXPECT_EQ(c.bus, "line 1");
}

TEST(ServiceCommandLine, DefaultsAreNineThousandSixHundredBaudAndThirtyDays) {
  const service::CommandRead read = ReadCommandLine({"run", "\\\\.\\COM10"});
  ASSERT_EQ(read.error, std::nullopt);
  EXPECT_EQ(read.command.action, Action::kRun);
  EXPECT_EQ(read.command.port, "\\\\.\\COM10");
  EXPECT_EQ(read.command.baud, 9600);
  EXPECT_EQ(read.command.keepDays, 30);
  EXPECT_EQ(read.command.logDir, std::nullopt);
  EXPECT_EQ(read.command.metricsFile, std::nullopt);
  EXPECT_EQ(read.command.bus, std::nullopt);
}

// What the service manager is given to start the service reads back as the
// same settings: `list` shows the port and folder from it.
TEST(ServiceCommandLine, RunArgumentsReadBackAsTheSameCommand) {
  // Baud and days differ from the defaults of 9600 and 30, and each optional setting is filled. A
  // setting dropped by RunArguments would come back as its default and fail below; default values
  // here would hide the loss.
  service::ServiceCommand c;
  c.action = Action::kInstall;
  c.port = "COM4";
  c.baud = 115200;
  c.logDir = "C:\\ProgramData\\quorl";
  c.keepDays = 3;
  c.metricsFile = "m.prom";
  c.bus = "b";
  const service::CommandRead read = ReadCommandLine(service::RunArguments(c));
  ASSERT_EQ(read.error, std::nullopt);
  // The one field that changes: an install command yields the arguments of a run.
  EXPECT_EQ(read.command.action, Action::kRun);
  EXPECT_EQ(read.command.port, c.port);
  EXPECT_EQ(read.command.baud, c.baud);
  EXPECT_EQ(read.command.logDir, c.logDir);
  EXPECT_EQ(read.command.keepDays, c.keepDays);
  EXPECT_EQ(read.command.metricsFile, c.metricsFile);
  EXPECT_EQ(read.command.bus, c.bus);
}

TEST(ServiceCommandLine, HelpAndListNeedNoPort) {
  // The last list shows that --help wins over an otherwise complete install.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"help"}, {"install", "COM3", "--help"}}) {
    const service::CommandRead read = ReadCommandLine(args);
    EXPECT_EQ(read.error, std::nullopt) << args[0];
    EXPECT_EQ(read.command.action, Action::kHelp) << args[0];
  }
  const service::CommandRead list = ReadCommandLine({"list"});
  EXPECT_EQ(list.error, std::nullopt);
  EXPECT_EQ(list.command.action, Action::kList);
}

struct RefusedCase {
  std::vector<std::string> args;
  const char* error;  // a part of the error's text
};

class RefusedCommandLine : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCommandLine, IsRefusedWithItsReason) {
  const service::CommandRead read = ReadCommandLine(GetParam().args);
  // Ends the test when there is no error, so the next line never dereferences an empty optional.
  ASSERT_TRUE(read.error);
  EXPECT_NE(read.error->find(GetParam().error), std::string::npos) << *read.error;
}

// The argument after an option is its value even with a leading dash, so -1 is refused as a number
// of days, not as an option. The message joins option and value with a space however they were
// written: --baud=fast is reported as --baud fast.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedCommandLine,
    testing::Values(RefusedCase{{}, "no command"},
                    RefusedCase{{"start", "COM3"}, "unknown command"},
                    RefusedCase{{"install"}, "port is missing"},
                    RefusedCase{{"remove"}, "port is missing"},
                    RefusedCase{{"install", "COM3", "COM4"}, "unexpected argument COM4"},
                    RefusedCase{{"list", "COM3"}, "unexpected argument COM3"},
                    RefusedCase{{"remove", "COM3", "--baud", "9600"}, "unexpected argument"},
                    RefusedCase{{"install", "COM3", "--baud"}, "--baud needs a value"},
                    RefusedCase{{"install", "COM3", "--baud", "0"}, "--baud 0"},
                    RefusedCase{{"install", "COM3", "--baud=fast"}, "--baud fast"},
                    RefusedCase{{"install", "COM3", "--keep-days", "0"}, "--keep-days 0"},
                    RefusedCase{{"install", "COM3", "--keep-days", "-1"}, "--keep-days -1"},
                    RefusedCase{{"install", "COM3", "--speed", "1"}, "unknown option --speed"},
                    RefusedCase{{"install", "-com", "COM3"}, "unexpected argument -com"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
