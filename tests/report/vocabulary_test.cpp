// The report knows every line quorl writes: one sample of each entry of the
// vocabulary the program writes its log with, made from that entry's text and
// stamped by the program's own logger, must be read as the kind the report
// counts it as. An entry without a sample fails too, so a new log line cannot
// go unnoticed by the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "quorl/fixread_table.h"
#include "report/log_line.h"
#include "serialutil/config.h"
#include "serialutil/log_vocabulary.h"
#include "support/duration_text.h"
#include "support/error.h"
#include "support/log.h"
#include "support/time_text.h"

namespace report {
namespace {

namespace logline = serialutil::logline;
using serialutil::LineText;
using support::Error;
using support::FormatArg;

struct Sample {
  LineText entry;
  std::string message;
  LineKind kind;
};

Sample Make(const LineText& entry, std::initializer_list<FormatArg> values, LineKind kind) {
  return {entry, serialutil::LineMessage(entry, values), kind};
}

// What each line holds when quorl writes it, values made as the program makes them.
std::vector<Sample> Samples() {
  const std::string record = serialutil::FormatPortConfig(serialutil::GetConfig("COM3", 9600));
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
  support::LineLogger logger([&line](std::string_view written) { line = written; });
  logger.Write(message);
  EXPECT_TRUE(line.ends_with('\n')) << line;
  line.pop_back();
  return line;
}

TEST(VocabularyTest, EveryLineTheProgramWritesIsOneTheReportKnows) {
  for (const Sample& sample : Samples()) {
    const std::string line = Logged(sample.message);
    EXPECT_EQ(ParseLogLine(line).kind, sample.kind) << line;
    // Behind the journal's prefix as well.
    const std::string journal = "Dec 15 15:00:41 plant-pc quorl[812]: " + line;
    EXPECT_EQ(ParseLogLine(journal).kind, sample.kind) << journal;
  }
}

TEST(VocabularyTest, EveryEntryHasASample) {
  const std::vector<Sample> samples = Samples();
  for (const LineText& entry : logline::kAll) {
    const bool sampled = std::any_of(samples.begin(), samples.end(), [&](const Sample& s) {
      return s.entry.text == entry.text && s.entry.form == entry.form;
    });
    EXPECT_TRUE(sampled) << "no sample of \"" << entry.text << "\"";
  }
}

TEST(VocabularyTest, LiteralPiecesAreTheTextBetweenTheValues) {
  EXPECT_EQ(serialutil::LiteralPiece(logline::kRead, 0), "Rf:W:");
  EXPECT_EQ(serialutil::LiteralPiece(logline::kRead, 1), "<");
  EXPECT_EQ(serialutil::LiteralPiece(logline::kRead, 2), "");  // the line break is no piece
  EXPECT_EQ(serialutil::LiteralPiece(logline::kDetectProbeError, 1), ":");
  EXPECT_EQ(serialutil::LiteralPiece(logline::kDetectProbeError, 2), "=Err:");
  EXPECT_EQ(serialutil::LiteralPiece(logline::kOpenError, 1), ":Err:");
  EXPECT_EQ(serialutil::LiteralPiece(logline::kOpenError, 3), "");
  EXPECT_EQ(serialutil::LiteralPiece(logline::kRecord, 0), "Rc:Cmd:");
  EXPECT_EQ(serialutil::LiteralPiece(logline::kRecord, 1), "");
}

}  // namespace
}  // namespace report
