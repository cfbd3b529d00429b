/*
 * Runs argument vectors through the command-line reader and compares the status, option values,
 * left-over words and standard-error text with what a case table expects. One parameterized test
 * serves the groups of cases; each group is instantiated under its own name, and the expected
 * status picks which results are compared. Two plain tests cover what the table cannot express:
 * the value kept after a refusal, and program names other than the usual one. The last test drives
 * the underlying option reader directly, with options of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorl/command_line.h"
#include "quorl/options.h"
#include "tests/common/argv.h"
#include "tests/common/usage_text.h"

namespace quorl {
namespace {

// Both the first word of each table case and the name the expected usage listing is built with;
// the two must agree or the help and error cases fail.
constexpr const char* kProgram = "./bin/quorl";
const std::string kUsage = fixtures::QuorlUsage(kProgram);

// The values the program's command line gives -com and -baud, and what goes to
// standard error.
struct CommandLineCase {
  // Also becomes the test's name suffix, so it has to be unique within its group and made of
  // characters gtest accepts in a name, without spaces or dashes.
  const char* title;
  std::vector<std::string> args;
  OptionStatus status;
  std::string message;  // the line ahead of the usage listing; none for help
  // The defaults from here on equal what the reader yields when nothing is given, so a case spells
  // out only what its words change. Initialization is by position: a case that sets a later field
  // must also fill in the ones before it.
  std::string com = "";
  // Signed, because zero and negative rates are legitimate results of reading.
  std::int32_t baud = 9600;
  // The words left unread once option reading stops, in their order. The double dash that ends the
  // options is not among them, while a lone dash is.
  std::vector<std::string> rest = {};
  // gtest finds this by argument-dependent lookup and shows the title in place of a raw dump of
  // the struct.
  friend void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.title; }
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, SetsOptionsOrRefusesWithUsage) {
  const CommandLineCase& c = GetParam();
  // The program name goes first, as in a real argv; the case's own words start at index 1.
  std::vector<std::string> words = {kProgram};
  words.insert(words.end(), c.args.begin(), c.args.end());
  fixtures::Argv argv(std::move(words));

  const CommandLineRead commandLine = ReadCommandLine(argv.argc(), argv.argv());

  const OptionReadResult& result = commandLine.read;
  // Fatal on a mismatch, since the checks below are chosen by the expected status and would only
  // add misleading failures if the reader ended in another one.
  ASSERT_EQ(result.status, c.status);
  switch (c.status) {
    case OptionStatus::kRead:
      // A successful read must leave nothing to print, also when words remain unread.
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(commandLine.options.com, c.com);
      EXPECT_EQ(commandLine.options.baud, c.baud);
      EXPECT_EQ(result.rest, c.rest);
      break;
    case OptionStatus::kHelp:
      EXPECT_EQ(result.output, kUsage);
      break;
    case OptionStatus::kError:
      // The whole text is compared, so the message must come first, on a line of its own, with the
      // full listing right after it.
      EXPECT_EQ(result.output, c.message + "\n" + kUsage);
      break;
  }
}

using S = OptionStatus;

// Number bases follow the prefix: 0x4B00 is 4*4096 + 11*256 = 19200, and the leading zero makes
// 045400 octal, 4*4096 + 5*512 + 4*64 = 19200. An option that needs a value takes the next word
// whatever it looks like, so "-com -baud" sets com to "-baud". The first non-option word ends the
// reading: in AfterNonOption the bad rate "x" is never converted and lands in the rest.
INSTANTIATE_TEST_SUITE_P(
    Reads, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Nothing", {}, S::kRead, ""},
        CommandLineCase{"BothForms", {"-com=COM3", "-baud", "19200"}, S::kRead, "", "COM3", 19200},
        CommandLineCase{
            "TwoDashes", {"--com", "COM3", "--baud=19200"}, S::kRead, "", "COM3", 19200},
        CommandLineCase{"LaterValueWins", {"-com", "COM3", "-com", "COM4"}, S::kRead, "", "COM4"},
        CommandLineCase{"EmptyCom", {"-com", "", "-baud", "4800"}, S::kRead, "", "", 4800},
        CommandLineCase{"EmptyComEquals", {"-com="}, S::kRead, ""},
        CommandLineCase{"ComTakesDashedValue", {"-com", "-baud"}, S::kRead, "", "-baud"},
        CommandLineCase{
            "ComTakesLoneDash", {"-com", "-", "-baud", "1200"}, S::kRead, "", "-", 1200},
        CommandLineCase{"Hex", {"-baud", "0x4B00"}, S::kRead, "", "", 19200},
        CommandLineCase{"HexUpperPrefix", {"-baud=0X4b00"}, S::kRead, "", "", 19200},
        CommandLineCase{"Octal", {"-baud", "045400"}, S::kRead, "", "", 19200},
        CommandLineCase{"PlusSign", {"-baud", "+9600"}, S::kRead, "", "", 9600},
        CommandLineCase{"Largest", {"-baud", "2147483647"}, S::kRead, "", "", 2147483647},
        CommandLineCase{"AfterDoubleDash",
                        {"-com", "COM3", "--", "-baud", "19200"},
                        S::kRead,
                        "",
                        "COM3",
                        9600,
                        {"-baud", "19200"}},
        CommandLineCase{"AfterNonOption",
                        {"-com", "COM3", "COM4", "-baud", "x"},
                        S::kRead,
                        "",
                        "COM3",
                        9600,
                        {"COM4", "-baud", "x"}},
        CommandLineCase{
            "AfterLoneDash", {"-", "-com", "COM3"}, S::kRead, "", "", 9600, {"-", "-com", "COM3"}},
        CommandLineCase{"HelpAfterNonOption", {"x", "-h"}, S::kRead, "", "", 9600, {"x", "-h"}}),
    [](const auto& info) { return std::string(info.param.title); });

// Help ends the reading where it stands: in AfterOptions the unknown -foo after it raises no
// error. A value attached to it, as in "-h=x", is ignored.
INSTANTIATE_TEST_SUITE_P(
    Help, CommandLineTest,
    ::testing::Values(CommandLineCase{"H", {"-h"}, S::kHelp, ""},
                      CommandLineCase{"Help", {"-help"}, S::kHelp, ""},
                      CommandLineCase{"DashDashH", {"--h"}, S::kHelp, ""},
                      CommandLineCase{"DashDashHelp", {"--help"}, S::kHelp, ""},
                      CommandLineCase{"WithValue", {"-h=x"}, S::kHelp, ""},
                      CommandLineCase{
                          "AfterOptions", {"-com", "COM3", "-help", "-foo"}, S::kHelp, ""}),
    [](const auto& info) { return std::string(info.param.title); });

// A rate the port cannot run at still passes the reader, in every spelling the
// reader takes: refusing it is the open's business.
INSTANTIATE_TEST_SUITE_P(
    RatesOfZeroAndBelow, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Zero", {"-baud", "0"}, S::kRead, "", "", 0},
        CommandLineCase{"MinusZero", {"-baud=-0"}, S::kRead, "", "", 0},
        CommandLineCase{"PlusZero", {"--baud", "+0"}, S::kRead, "", "", 0},
        CommandLineCase{"HexZero", {"-baud", "0x0"}, S::kRead, "", "", 0},
        CommandLineCase{"OctalZero", {"-baud", "00"}, S::kRead, "", "", 0},
        CommandLineCase{"Negative", {"-baud=-9600"}, S::kRead, "", "", -9600},
        CommandLineCase{"NegativeOne", {"-com", "COM3", "-baud", "-1"}, S::kRead, "", "COM3", -1},
        CommandLineCase{"NegativeHex", {"-baud", "-0x2580"}, S::kRead, "", "", -9600},
        CommandLineCase{"NegativeOctal", {"-baud", "-022600"}, S::kRead, "", "", -9600},
        CommandLineCase{"Smallest", {"-baud", "-2147483648"}, S::kRead, "", "", -2147483647 - 1},
        CommandLineCase{"SmallestHex", {"-baud", "-0x80000000"}, S::kRead, "", "", -2147483647 - 1},
        CommandLineCase{"ZeroThenGood", {"-baud", "0", "-baud", "9600"}, S::kRead, "", "", 9600},
        CommandLineCase{"GoodThenZero", {"-baud", "9600", "-baud", "0"}, S::kRead, "", "", 0},
        CommandLineCase{"ZeroThenHelp", {"-baud", "0", "-h"}, S::kHelp, ""}),
    [](const auto& info) { return std::string(info.param.title); });

// Words are handled left to right and the first bad one decides, so "-x -h" is an error and not
// help. Unknown options are reported with a single dash and without their value, while bad syntax
// is quoted as typed. 09600 is a parse error because the leading zero makes it octal, where 9 is
// no digit. Well-formed numbers just outside 32 bits, or far beyond, must say "out of range" and
// not "parse error". Tabs and quotes in a refused value appear escaped.
INSTANTIATE_TEST_SUITE_P(
    Refuses, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Unknown", {"-foo"}, S::kError, "flag provided but not defined: -foo"},
        CommandLineCase{
            "UnknownWithValue", {"--foo=bar"}, S::kError, "flag provided but not defined: -foo"},
        CommandLineCase{
            "UnknownBeforeHelp", {"-x", "-h"}, S::kError, "flag provided but not defined: -x"},
        CommandLineCase{"ComLast", {"-com"}, S::kError, "flag needs an argument: -com"},
        CommandLineCase{
            "BaudLast", {"-com", "COM3", "-baud"}, S::kError, "flag needs an argument: -baud"},
        CommandLineCase{"ThreeDashes", {"---x"}, S::kError, "bad flag syntax: ---x"},
        CommandLineCase{"EqualsFirst", {"-=x"}, S::kError, "bad flag syntax: -=x"},
        CommandLineCase{"DashesEquals", {"--=COM3"}, S::kError, "bad flag syntax: --=COM3"},
        CommandLineCase{"NotANumber",
                        {"-baud", "fast"},
                        S::kError,
                        "invalid value \"fast\" for flag -baud: parse error"},
        CommandLineCase{"TrailingLetter",
                        {"-baud=9600x"},
                        S::kError,
                        "invalid value \"9600x\" for flag -baud: parse error"},
        CommandLineCase{"BadOctalDigit",
                        {"-baud", "09600"},
                        S::kError,
                        "invalid value \"09600\" for flag -baud: parse error"},
        CommandLineCase{"TwoSigns",
                        {"-baud", "+-5"},
                        S::kError,
                        "invalid value \"+-5\" for flag -baud: parse error"},
        CommandLineCase{"BarePrefix",
                        {"-baud", "0x"},
                        S::kError,
                        "invalid value \"0x\" for flag -baud: parse error"},
        CommandLineCase{
            "EmptyBaud", {"-baud="}, S::kError, "invalid value \"\" for flag -baud: parse error"},
        CommandLineCase{"QuotedValue",
                        {"-baud", "96\t\"00\""},
                        S::kError,
                        "invalid value \"96\\t\\\"00\\\"\" for flag -baud: parse error"},
        CommandLineCase{"AboveRange",
                        {"-baud", "2147483648"},
                        S::kError,
                        "invalid value \"2147483648\" for flag -baud: value out of range"},
        CommandLineCase{
            "FarAboveRange",
            {"-baud", "0x7fffffffffffffffff"},
            S::kError,
            "invalid value \"0x7fffffffffffffffff\" for flag -baud: value out of range"},
        CommandLineCase{"BelowRange",
                        {"-baud", "-2147483649"},
                        S::kError,
                        "invalid value \"-2147483649\" for flag -baud: value out of range"}),
    [](const auto& info) { return std::string(info.param.title); });

// Options are stored as they are read, so an error does not roll back earlier ones: 19200 is
// already in place when the bare prefix "0x" is refused.
TEST(CommandLine, RefusedBaudLeavesTheEarlierValue) {
  const char* argv[] = {kProgram, "-baud", "19200", "-baud", "0x"};
  // The count is written by hand and must match the array above, program name included.
  const CommandLineRead commandLine = ReadCommandLine(5, argv);
  ASSERT_EQ(commandLine.read.status, OptionStatus::kError);
  EXPECT_EQ(commandLine.options.baud, 19200);  // the value that does not convert never lands
}

TEST(CommandLine, UsageNamesTheProgramAsInvoked) {
  const char* argv[] = {"/opt/bus tools/quorl", "-h"};
  const std::string output = ReadCommandLine(2, argv).read.output;
  // Only the first line is compared. The path contains a space, which shows that the name is
  // printed whole, with its folder and without quotes.
  EXPECT_EQ(output.substr(0, output.find('\n')), "Usage of /opt/bus tools/quorl:");
  // An empty argument vector has not even a program name; the reader must accept it without
  // touching the null pointer.
  EXPECT_EQ(ReadCommandLine(0, nullptr).read.status, OptionStatus::kRead);
}

// The reader apart from the program's two options.
TEST(OptionReader, ListingShowsOnlyDefaultsThatAreSetAndQuotesTexts) {
  // The reader is given the addresses of these variables and writes through them, so they are
  // declared ahead of it and outlive it.
  std::string mode;
  std::string empty;
  std::int32_t count = 0;
  // Starts away from its default so that the check for 0 below proves that registration writes a
  // zero default too.
  std::int32_t zero = 7;
  OptionReader reader("p");
  // Registered out of alphabetical order on purpose of the check below: mode comes before aa here,
  // yet the listing must be sorted by name.
  reader.AddString("mode", &mode, "fast \"x\"", "how");
  reader.AddString("aa", &empty, "", "first by name");
  reader.AddInt32("count", &count, -3, "how many");
  reader.AddInt32("zero", &zero, 0, "nothing by default");

  EXPECT_EQ(mode, "fast \"x\"");  // registration sets the default
  EXPECT_EQ(count, -3);
  EXPECT_EQ(zero, 0);
  // An empty text or a zero counts as no default and gets no "(default ...)" note, as for aa and
  // zero; -3 is shown bare, and the text default is quoted with its inner quotes escaped.
  EXPECT_EQ(reader.Usage(),
            "Usage of p:\n"
            "  -aa string\n    \tfirst by name\n"
            "  -count int\n    \thow many (default -3)\n"
            "  -mode string\n    \thow (default \"fast \\\"x\\\"\")\n"
            "  -zero int\n    \tnothing by default\n");
}

}  // namespace
}  // namespace quorl
