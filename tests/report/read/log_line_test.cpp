// The line reader on a table of real and odd lines: every line of quorl's log
// vocabulary, journal lines, cut lines and lines that only look like quorl's.
// Then the tie to the program: one sample of each entry of the vocabulary the
// program writes its log with, made from that entry's text and stamped by the
// program's own logger, must be read as the kind the report counts it as; an
// entry without a sample fails too, so a new log line cannot go unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quorl/fixread_table.h"
#include "report/read/log_line.h"
#include "report/read/log_time.h"
#include "serialutil/config.h"
#include "serialutil/log_vocabulary.h"
#include "support/duration_text.h"
#include "support/error.h"
#include "support/log.h"
#include "support/time_text.h"

namespace report {
namespace {

// Puts log lines through ParseLogLine in two ways. The LineCase tables spell out whole lines and
// the fields expected from them, and each case runs twice: once on its own and once through a
// StampCache that already holds another stamp. The vocabulary tests start from the entries quorl
// logs with instead: Samples() fills them in, Logged() sends each message through the real logger,
// and the resulting line is parsed bare and behind a journal prefix. There only the kind is
// compared, since the stamps come from the current clock.
constexpr const char* kStamp = "2026/12/15 15:00:41 ";

// One line and what the reader must make of it. For kOther the kind is the sole expectation in
// TakesTheLineApart, so the other fields can stay at their defaults.
struct LineCase {
  const char* name;
  std::string line;
  LineKind kind;
  int address = -1;  // -1: not checked
  int function = -1;
  int count = -1;
  // Unlike the numbers above, hex and text have no value for "not checked": left empty, they
  // demand that the reader leaves them empty too. Drained relies on this, as its line carries
  // 0a0b0c but the parsed hex must be empty.
  std::string hex = "";
  std::string text = "";
};

// The line itself in a failure's or ctest's name, not the case's bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.line;
}

// Puts the fixed 20 characters of stamp and space in front, so a table entry shows just the
// message.
std::string Stamped(const std::string& message) {
  return kStamp + message;
}

class LineReaderTest : public testing::TestWithParam<LineCase> {};

TEST_P(LineReaderTest, TakesTheLineApart) {
  const LineCase& c = GetParam();
  const LogLine parsed = ParseLogLine(c.line);
  EXPECT_EQ(parsed.kind, c.kind) << c.line;
  if (c.kind == LineKind::kOther)
    return;
  // The time is the same for every case, so a new case of any kind but kOther must carry the stamp
  // in kStamp. For journal lines this also proves that quorl's own stamp was read and not the
  // journal's.
  EXPECT_EQ(IsoText(parsed.time), "2026-12-15T15:00:41");
  if (c.address >= 0) {
    EXPECT_EQ(parsed.address, c.address);
  }
  if (c.function >= 0) {
    EXPECT_EQ(parsed.function, c.function);
  }
  if (c.count >= 0) {
    // The guard above keeps -1 out of this cast, where it would turn into 4294967295.
    EXPECT_EQ(parsed.count, static_cast<std::uint32_t>(c.count));
  }
  EXPECT_EQ(parsed.hex, c.hex);
  EXPECT_EQ(parsed.text, c.text);
}

// The stamp cache gives what a fresh read gives, after a line with another
// stamp and after one with the same.
TEST_P(LineReaderTest, TheStampCacheChangesNothing) {
  const LineCase& c = GetParam();
  const LogLine fresh = ParseLogLine(c.line);
  StampCache cache;
  // Leaves a stamp of another day in the cache, so the first pass below has to replace it and the
  // second pass can reuse what the first one stored.
  ParseLogLine("2026/12/14 09:08:07 try...", &cache);
  for (int i = 0; i < 2; ++i) {
    const LogLine cached = ParseLogLine(c.line, &cache);
    EXPECT_EQ(cached.kind, fresh.kind) << c.line;
    // Compared for kOther lines as well, so a line that is refused must not come back with a time
    // left over from the cache.
    EXPECT_EQ(cached.time, fresh.time) << c.line;
  }
}

// After a stamp, one of the same minute is read from its seconds alone: it
// still reads as a fresh read does, seconds that are none refused as there.
TEST(StampCacheTest, AStampOfTheSameMinuteReadsAsAFreshRead) {
  // The order matters, as one cache lives through the whole list and each stamp meets what the
  // ones before it left there. "15:00:60" shares its first 17 characters with the stamp before it
  // and must still be refused. "15:00:07" follows a stamp of the next minute, then comes the same
  // time on another day, and the last entry must be read properly after three refusals in a row.
  const char* const stamps[] = {
      "2026/12/15 15:00:41",  "2026/12/15 15:00:00", "2026/12/15 15:00:59", "2026/12/15 15:00:60",
      "2026/12/15 15:00:4x",  "2026/12/15 15:00: 9", "2026/12/15 15:00:-1", "2026/12/15 15:00:41",
      "2026/12/15 15:01:00",  "2026/12/15 15:00:07", "2026/12/16 15:00:07", "2026/12/15 15:00:4",
      "2026/12/15 15:00:411", "2026/02/30 15:00:07", "2026/12/15 15:00:09",
  };
  // Each starting stamp gets a cache of its own, so the second round doesn't profit from the
  // first.
  for (const char* first : {"2026/12/15 15:00:41", "2026/12/15 15:00:00"}) {
    StampCache cache;
    // The results are compared whole, so a refused stamp matches only another refusal. Should the
    // first stamp fail, the rest of the list would prove nothing, hence the ASSERT.
    ASSERT_EQ(cache.Parse(first), ParseLogStamp(first));
    for (const char* stamp : stamps)
      EXPECT_EQ(cache.Parse(stamp), ParseLogStamp(stamp)) << first << " then " << stamp;
  }
}

// Address and function are the first two bytes of the data: 024700b189 gives 0x02 and 0x47. A read
// of a single byte has no such pair, and both must be 0. Counts are decimal in read and send
// lines, but a record holds its count as the first hex byte: in 170247, 17 is 23 bytes, followed
// by address 02 and function 47. For a reply the count is that of the bytes after the equals sign,
// so 0240 counts 2.
const LineCase kVocabulary[] = {
    {"OpenOk", Stamped("OpenCom:OK:&{COM3 9600 5ms}"), LineKind::kOpenOk},
    {"OpenError", Stamped("OpenCom:COM3:Err:open COM3: no such file"), LineKind::kOpenError, -1, -1,
     -1, "", "open COM3: no such file"},
    {"PortLost", Stamped("OpenCom:Lost:read /dev/ttyUSB0: the device is gone"), LineKind::kPortLost,
     -1, -1, -1, "", "read /dev/ttyUSB0: the device is gone"},
    {"PortBack", Stamped("OpenCom:Back:&{/dev/ttyUSB0 9600 5ms}"), LineKind::kPortBack},
    {"DetectOk", Stamped("CheckCom:OK:&{COM1 9600 5ms}"), LineKind::kDetectOk},
    {"DetectNotFound", Stamped("CheckCom:NotFound"), LineKind::kDetectNotFound},
    {"DetectOpenError", Stamped("CheckCom:COM2:Err:Access is denied."), LineKind::kDetectOpenError,
     -1, -1, -1, "", "Access is denied."},
    {"DetectReply", Stamped("CheckCom:COM1:01800180=014f4b"), LineKind::kDetectProbe},
    {"DetectTimeout", Stamped("CheckCom:COM1:02800170=Err:SpRecvTimeout:1765810841123"),
     LineKind::kDetectProbe},
    {"Drained", Stamped("Warn.Lj:0a0b0c"), LineKind::kDrained},
    {"Try", Stamped("try..."), LineKind::kTry},
    {"Tick", Stamped("FixRead: 2026-12-15T15:00:41.503196689+08:00 100ms"), LineKind::kTick},
    {"SendOk", Stamped("FixRead:SendOk: 6 01400000000c"), LineKind::kSendOk, 0x01, 0x40, 6,
     "01400000000c"},
    {"SendError", Stamped("FixRead:SendErr: 024700b189 write COM3: The device is not ready."),
     LineKind::kSendError, 0x02, 0x47, -1, "024700b189", "write COM3: The device is not ready."},
    {"Record", Stamped("Rc:Cmd: 170247"), LineKind::kRecord, 0x02, 0x47, 23},
    {"FullReply", Stamped("Rc:O:0140=014012000103ef03f203ff040c0419041c042904366a7f"),
     LineKind::kReply, 0x01, 0x40, 23, "014012000103ef03f203ff040c0419041c042904366a7f"},
    {"ShortReply", Stamped("Rc:O:0240=0240"), LineKind::kReply, 0x02, 0x40, 2, "0240"},
    {"Read", Stamped("Rf:W:6<024300004188"), LineKind::kRead, 0x02, 0x43, 6, "024300004188"},
    {"ReadOneByte", Stamped("Rf:W:1<01"), LineKind::kRead, 0, 0, 1, "01"},
    {"ReadUpperCaseHex", Stamped("Rf:W:2<0A4F"), LineKind::kRead, 0x0a, 0x4f, 2, "0A4F"},
    {"ReadError", Stamped("Rf:E: read /dev/pts/0: the device is gone"), LineKind::kReadError, -1,
     -1, -1, "", "read /dev/pts/0: the device is gone"},
    {"ConflictFound", Stamped("串口多主机并发冲突"), LineKind::kConflictFound},
    {"ConflictCleared", Stamped("冲突解除"), LineKind::kConflictCleared},
    {"NoticeFind", Stamped("冲突状态变更: ct.find@2026-12-15T15:00:49+08:00"),
     LineKind::kConflictNotice},
    {"NoticeCancel", Stamped("冲突状态变更: ct.cancel"), LineKind::kConflictNotice},
    {"TableError", Stamped("Err:Invalid:txCmd_fixread:01g0"), LineKind::kTableError},
};
// Both parameterised tests run on each case. The case name becomes part of the test name, so it
// must be unique within its table and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Vocabulary, LineReaderTest, testing::ValuesIn(kVocabulary),
                         [](const auto& info) { return std::string(info.param.name); });

// A line that is cut must become kOther and not a shorter record. ReadCutShort announces 6 bytes
// but holds 5, RecordCut stops before the function byte, and the odd-digit cases end in half a
// byte. Error text is the exception: it is free text, so bytes that aren't UTF-8 are kept as they
// came.
const LineCase kJournalAndCut[] = {
    // journalctl's default output: its own stamp, host and unit before quorl's line.
    {"JournalLine", "Dec 15 15:00:41 plant-pc quorl[812]: 2026/12/15 15:00:41 Rc:Cmd: 170140",
     LineKind::kRecord, 0x01, 0x40, 23},
    {"JournalIsoLine",
     "2026-12-15T15:00:41+0800 plant-pc quorl@ttyUSB0[812]: 2026/12/15 15:00:41 冲突解除",
     LineKind::kConflictCleared},
    {"JournalOwnLineOnly", "Dec 15 15:00:41 plant-pc systemd[1]: Started quorl@ttyUSB0.service.",
     LineKind::kOther},
    {"ReadCutShort", Stamped("Rf:W:6<0243000041"), LineKind::kOther},
    {"ReadOddHex", Stamped("Rf:W:1<0"), LineKind::kOther},
    {"ReplyCutInCommand", Stamped("Rc:O:01"), LineKind::kOther},
    {"ReplyOddHex", Stamped("Rc:O:0140=01401"), LineKind::kOther},
    {"RecordCut", Stamped("Rc:Cmd: 1701"), LineKind::kOther},
    {"SendOkCut", Stamped("FixRead:SendOk: 6"), LineKind::kOther},
    {"StampCut", "2026/12/15 15:0", LineKind::kOther},
    {"StampOnly", "2026/12/15 15:00:41", LineKind::kOther},
    {"StampAndSpace", "2026/12/15 15:00:41 ", LineKind::kOther},
    {"ConflictCut", Stamped("串口多主机并"), LineKind::kOther},
    {"NotUtf8InHex",
     Stamped("Rf:W:2<01\xff"
             "0"),
     LineKind::kOther},
    {"NotUtf8InErrorText", Stamped("Rf:E: read COM3: \xff\xfe"), LineKind::kReadError, -1, -1, -1,
     "", "read COM3: \xff\xfe"},
    {"NotUtf8InStamp", "2026/12/15 15:00:4\xff Rc:Cmd: 170140", LineKind::kOther},
    {"SimulatorLine", "15:00:41.503 <- 01400000000c poll for device 1", LineKind::kOther},
    {"DemoPrefixedLine", "bus| 15:00:41.503 device 1 answers", LineKind::kOther},
    {"UserNote", "-- the cabinet door was opened here --", LineKind::kOther},
    {"Empty", "", LineKind::kOther},
    {"BadMonth", "2026/13/15 15:00:41 try...", LineKind::kOther},
    {"BadDay", "2026/02/30 15:00:41 try...", LineKind::kOther},
    {"BadHour", "2026/12/15 24:00:41 try...", LineKind::kOther},
    {"TrailingSpace", Stamped("try... "), LineKind::kOther},
    {"UnknownMessage", Stamped("Rc:X:0140"), LineKind::kOther},
    {"PanicWithoutStamp", "panic: Err:Invalid:txCmd_fixread:01g0", LineKind::kOther},
};
INSTANTIATE_TEST_SUITE_P(JournalAndCut, LineReaderTest, testing::ValuesIn(kJournalAndCut),
                         [](const auto& info) { return std::string(info.param.name); });

// The vocabulary the program writes its log with, against the line reader.
namespace logline = serialutil::logline;
using serialutil::LineText;
using support::Error;
using support::FormatArg;

// The entry is kept beside its finished message so that EveryEntryHasASample can tell which
// entries are covered. The message has no stamp yet.
struct Sample {
  LineText entry;
  std::string message;
  LineKind kind;
};

// The message comes from the entry itself, not from a copy of its wording, so rewording an entry
// changes the line tested here and shows whether the reader still knows it.
Sample Make(const LineText& entry, std::initializer_list<FormatArg> values, LineKind kind) {
  return {entry, serialutil::LineMessage(entry, values), kind};
}

// What each line holds when quorl writes it, values made as the program makes them.
std::vector<Sample> Samples() {
  // One entry may need several samples: kNotice has one for a conflict found and one for its end,
  // because its value decides the wording. The order of the list has no meaning.
  const std::string record = serialutil::FormatPortConfig(serialutil::GetConfig("COM3", 9600));
  // The current time makes the tick and notice messages differ from run to run, which is harmless
  // because the tests check their kinds and not their text.
  const auto tickTime = std::chrono::system_clock::now();
  return {
      Make(logline::kOpenOk, {record}, LineKind::kOpenOk),
      Make(logline::kOpenError, {"COM3", Error("open COM3: held by another program")},
           LineKind::kOpenError),
      Make(logline::kPortLost, {Error("read /dev/ttyUSB0: the device is gone")},
           LineKind::kPortLost),
      Make(logline::kPortBack, {record}, LineKind::kPortBack),
      Make(logline::kDetectOpenError, {"COM2", Error("Access is denied.")},
           LineKind::kDetectOpenError),
      Make(logline::kDetectProbeError, {"COM1", "02800170", Error("SpRecvTimeout:1765810841123")},
           LineKind::kDetectProbe),
      Make(logline::kDetectProbeReply, {"COM1", "01800180", "014f4b"}, LineKind::kDetectProbe),
      Make(logline::kDetectOk, {record}, LineKind::kDetectOk),
      Make(logline::kDetectNotFound, {}, LineKind::kDetectNotFound),
      Make(logline::kDrained, {"0a0b0c"}, LineKind::kDrained),
      Make(logline::kTry, {}, LineKind::kTry),
      Make(logline::kTick,
           {support::Rfc3339(tickTime, true), support::DurationText(quorl::txRecvTimeout)},
           LineKind::kTick),
      Make(logline::kSendOk, {6, "01400000000c"}, LineKind::kSendOk),
      Make(logline::kSendError, {"024700b189", Error("write COM3: The device is not ready.")},
           LineKind::kSendError),
      Make(logline::kNotice,
           {std::string(logline::kNoticeFound) + support::Rfc3339(tickTime, false)},
           LineKind::kConflictNotice),
      Make(logline::kNotice, {logline::kNoticeCleared}, LineKind::kConflictNotice),
      Make(logline::kRecord, {"170140"}, LineKind::kRecord),
      Make(logline::kReply, {"0140", "014012000103ef03f203ff040c0419041c042904366a7f"},
           LineKind::kReply),
      Make(logline::kRead, {6, "024300004188"}, LineKind::kRead),
      Make(logline::kReadError, {Error("read /dev/pts/0: the device is gone")},
           LineKind::kReadError),
      Make(logline::kConflictFound, {}, LineKind::kConflictFound),
      Make(logline::kConflictCleared, {}, LineKind::kConflictCleared),
      Make(logline::kTableError, {"01g0"}, LineKind::kTableError),
  };
}

// The line as the program's logger writes it, without its line end.
std::string Logged(const std::string& message) {
  std::string line;
  // The callback copies the view into `line` and replaces what was there, so this works as long as
  // the logger hands over a message in a single call.
  support::LineLogger logger([&line](std::string_view written) { line = written; });
  logger.Write(message);
  EXPECT_TRUE(line.ends_with('\n')) << line;
  // The line break goes because the reader gets its lines from LineSplitter, which hands them on
  // without one.
  line.pop_back();
  return line;
}

TEST(VocabularyTest, EveryLineTheProgramWritesIsOneTheReportKnows) {
  for (const Sample& sample : Samples()) {
    const std::string line = Logged(sample.message);
    EXPECT_EQ(ParseLogLine(line).kind, sample.kind) << line;
    // Behind the journal's prefix as well.
    const std::string journal = "Dec 15 15:00:41 plant-pc quorl[812]: " + line;
    // The prefix has a fixed date while the line's own stamp is today's, so the two usually
    // disagree, and the kind must come out the same regardless.
    EXPECT_EQ(ParseLogLine(journal).kind, sample.kind) << journal;
  }
}

TEST(VocabularyTest, EveryEntryHasASample) {
  const std::vector<Sample> samples = Samples();
  // The check reaches as far as kAll: a new entry has to be listed there before its lack of a
  // sample can fail the test.
  for (const LineText& entry : logline::kAll) {
    // Text and form must both match, so two entries with the same text but different forms each
    // need a sample.
    const bool sampled = std::any_of(samples.begin(), samples.end(), [&](const Sample& s) {
      return s.entry.text == entry.text && s.entry.form == entry.form;
    });
    EXPECT_TRUE(sampled) << "no sample of \"" << entry.text << "\"";
  }
}

// Piece n stands before value n, and the piece after the last value closes the line. For
// kOpenError, with its two values, piece 1 is the ":Err:" between the port and the error.
TEST(VocabularyTest, LiteralPiecesAreTheTextBetweenTheValues) {
  EXPECT_EQ(serialutil::LiteralPiece(logline::kRead, 0), "Rf:W:");
  EXPECT_EQ(serialutil::LiteralPiece(logline::kRead, 1), "<");
  EXPECT_EQ(serialutil::LiteralPiece(logline::kRead, 2), "");  // the line break is no piece
  EXPECT_EQ(serialutil::LiteralPiece(logline::kDetectProbeError, 1), ":");
  EXPECT_EQ(serialutil::LiteralPiece(logline::kDetectProbeError, 2), "=Err:");
  EXPECT_EQ(serialutil::LiteralPiece(logline::kOpenError, 1), ":Err:");
  // Two values leave pieces 0 to 2, so index 3 lies past the end and must give an empty piece.
  EXPECT_EQ(serialutil::LiteralPiece(logline::kOpenError, 3), "");
  // The piece stops at the colon, although a written line has a space before the value, as in
  // "Rc:Cmd: 170140".
  EXPECT_EQ(serialutil::LiteralPiece(logline::kRecord, 0), "Rc:Cmd:");
  EXPECT_EQ(serialutil::LiteralPiece(logline::kRecord, 1), "");
}

}  // namespace
}  // namespace report
