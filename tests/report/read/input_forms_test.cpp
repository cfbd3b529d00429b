// The forms a log comes in: byte-order marks, UTF-16LE, CRLF, NUL runs from a
// rotation by truncation, a last line without its end, an endless line. Each
// case is fed whole and also one byte at a time, which must give the same lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/read/line_splitter.h"
#include "report/read/text_decoder.h"

namespace report {
namespace {

// Runs raw bytes through the reading chain: a TextDecoder passes its text to a LineSplitter, which
// calls OnLine here for each line it ends. Lines() builds that chain afresh for every run, so no
// decoder or splitter state leaks from one feed size to the next. The table cases compare the
// collected lines for three feed sizes, and the last test does the same for a line longer than the
// splitter keeps.
class CollectedLines : public LineSink {
 public:
  void OnLine(std::string_view line) override { lines.emplace_back(line); }
  // Own copies, because OnLine gets only a view and the lines are compared after the splitter is
  // gone.
  std::vector<std::string> lines;
};

// feedSize must not be zero, or the loop never advances. Empty input skips Feed altogether and
// reaches Finish alone.
std::vector<std::string> Lines(const std::string& bytes, std::size_t feedSize) {
  CollectedLines sink;
  LineSplitter splitter(sink);
  TextDecoder decoder(splitter);
  for (std::size_t at = 0; at < bytes.size(); at += feedSize)
    decoder.Feed(std::string_view(bytes).substr(at, feedSize));
  // Without this call a last line that lacks its line feed would never reach the sink, as in
  // LastLineWithoutEnd.
  decoder.Finish();
  return sink.lines;
}

// UTF-16LE with its mark, as PowerShell's 2> writes a log.
std::string Utf16Le(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (const char16_t unit : text) {
    // The low byte goes first: 串 is U+4E32 and becomes 32 4E.
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

const std::string kA = "2026/12/15 15:00:41 try...";
const std::string kB = "2026/12/15 15:00:41 串口多主机并发冲突";

struct FormCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// A carriage return is dropped before a line feed or at the end of input, and stays elsewhere. A
// NUL run ends a line already begun but makes no empty line of its own.
const FormCase kForms[] = {
    {"Utf8", kA + "\n" + kB + "\n", {kA, kB}},
    {"Utf8WithMark", "\xEF\xBB\xBF" + kA + "\n" + kB + "\n", {kA, kB}},
    {"Crlf", kA + "\r\n" + kB + "\r\n", {kA, kB}},
    {"LoneCarriageReturnStays", "a\rb\n", {"a\rb"}},
    {"ConvertedToCrlfTwice", kA + "\r\r\n" + kB + "\r", {kA, kB}},
    {"LastLineWithoutEnd", kA + "\n" + kB, {kA, kB}},
    {"EmptyLinesCount", "\n\n" + kA + "\n", {"", "", kA}},
    {"NulRunAtStart", std::string(5000, '\0') + kA + "\n", {kA}},
    {"NulRunBetweenLines", kA + "\n" + std::string(77, '\0') + kB + "\n", {kA, kB}},
    {"NulRunAfterCutLine",
     "2026/12/15 15:0" + std::string(64, '\0') + kA + "\n",
     {"2026/12/15 15:0", kA}},
    {"NulRunsAgainAfterLines",
     kA + "\n" + std::string(3, '\0') + kB + "\nRf:E: cut" + std::string(2, '\0') + kA + "\n",
     {kA, kB, "Rf:E: cut", kA}},
    {"OnlyNuls", std::string(100, '\0'), {}},
    {"Empty", "", {}},
    {"MarkOnly", "\xEF\xBB\xBF", {}},
    {"Utf16Le",
     Utf16Le(u"2026/12/15 15:00:41 try...\r\n2026/12/15 15:00:41 串口多主机并发冲突\r\n"),
     {kA, kB}},
    {"Utf16LeSurrogatePair", Utf16Le(u"x\U0001F600y\n"), {"x\xF0\x9F\x98\x80y"}},
    {"Utf16LeUnpairedSurrogate",
     Utf16Le(u"a\xD800"
             u"b\n"),
     {"a\xEF\xBF\xBD"
      "b"}},
    {"Utf16LeNulRun", Utf16Le(std::u16string(40, u'\0') + u"try...\n"), {"try..."}},
    {"Utf16LeOddLastByte", Utf16Le(u"ab") + "c", {"ab\xEF\xBF\xBD"}},
    {"MarkLikeBytesLaterStay", kA + "\n\xFF\xFE\n", {kA, "\xFF\xFE"}},
    {"NotUtf8BytePassesThrough", "Rf:E: \xC3\x28\n", {"Rf:E: \xC3\x28"}},
};

class InputFormsTest : public testing::TestWithParam<FormCase> {};

TEST_P(InputFormsTest, GivesTheLinesWhateverTheFeeds) {
  const FormCase& c = GetParam();
  // The extra one keeps the step above zero for the empty case, and still feeds everything at
  // once.
  EXPECT_EQ(Lines(c.bytes, c.bytes.size() + 1), c.lines);
  EXPECT_EQ(Lines(c.bytes, 1), c.lines);
  // Three is odd, so feeds also end in the middle of two-byte UTF-16 units.
  EXPECT_EQ(Lines(c.bytes, 3), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Forms, InputFormsTest, testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineSplitterTest, KeepsOnlyTheStartOfAnEndlessLine) {
  const std::string endless(std::size_t{10} << 20, 'x');
  std::string input = endless;
  input.append("\n").append(kA).append("\n");
  // The first size spreads the long line over ten feeds, with its end in the eleventh. The second
  // holds the whole line, its line feed and the first nine bytes of kA in one feed.
  for (const std::size_t feed : {std::size_t{1} << 20, endless.size() + 10}) {
    const std::vector<std::string> lines = Lines(input, feed);
    ASSERT_EQ(lines.size(), 2U) << "feed " << feed;
    EXPECT_EQ(lines[0].size(), LineSplitter::kMaxLine);
    EXPECT_EQ(lines[1], kA);
  }
}

}  // namespace
}  // namespace report
