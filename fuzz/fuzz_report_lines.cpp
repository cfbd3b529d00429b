// The report's line reader on arbitrary bytes: the decoder, the splitter, the
// line parser and the summary, then the outputs built from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "report/output/html_page.h"
#include "report/output/json_output.h"
#include "report/output/text_output.h"
#include "report/read/line_splitter.h"
#include "report/read/log_reader.h"
#include "report/summary/summary_builder.h"

using fuzzcheck::Check;

namespace {

// Passes every line on to the summary and keeps a copy.
class Lines : public report::LineSink {
 public:
  explicit Lines(report::SummaryBuilder* builder) : builder_(builder) {}
  void OnLine(std::string_view line) override {
    Check(line.size() <= report::LineSplitter::kMaxLine, "line within the limit");
    Check(line.find('\0') == std::string_view::npos, "no NUL in a line");
    Check(!line.ends_with('\r'), "no carriage return at the end");
    seen.emplace_back(line);
    if (builder_)
      builder_->OnLine(line);
  }
  std::vector<std::string> seen;

 private:
  report::SummaryBuilder* builder_;
};

std::vector<std::string> Read(std::string_view input, std::size_t feedSize,
                              report::SummaryBuilder* builder) {
  Lines lines(builder);
  report::LogReader reader(lines);
  for (std::size_t at = 0; at < input.size(); at += feedSize)
    reader.Feed(input.substr(at, feedSize));
  reader.Finish();
  return std::move(lines.seen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  // The first byte chooses how the rest is cut into feeds.
  const std::size_t feedSize = std::size_t{data[0]} + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  report::SummaryBuilder builder;
  const std::vector<std::string> lines = Read(input, input.size() + 1, &builder);
  Check(Read(input, feedSize, nullptr) == lines, "the same lines whatever the feeds");

  const report::Summary summary = builder.Finish();
  Check(summary.lines == static_cast<std::int64_t>(lines.size()), "every line counted");
  Check(summary.otherLines <= summary.lines, "other lines among the lines");
  for (const auto& [key, c] : summary.commands) {
    std::int64_t sum = 0;
    for (const std::int64_t n : c.outcomes)
      sum += n;
    Check(sum == c.polls, "outcomes add up to the polls");
    Check(c.badCrc <= c.Count(report::PollOutcome::kFull), "bad CRCs only on full replies");
    Check(c.badCrcCauses.Total() == c.badCrc, "every bad CRC has one cause");
  }
  for (const report::Span& conflict : summary.conflicts)
    Check(conflict.seconds >= 0, "no negative duration");
  Check(summary.conflictSeconds >= 0, "no negative conflict time");
  for (const auto& [address, d] : summary.devices) {
    Check(d.answered <= d.polls, "no more answers than polls");
    for (const report::EventRun& outage : d.outages)
      Check(outage.count >= report::kOutagePolls, "an outage is 3 polls or more");
  }
  // A follower reading the same lines, taking its figures now and then,
  // ends with the same counts, its lists kept short.
  report::SummaryBuilder follower(report::QuorlCommands(), report::Retention::kRecentEvents);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    follower.OnLine(lines[i]);
    if (i % 64 == 0)
      (void)follower.SoFar();
  }
  const report::Summary followed = follower.Finish();
  Check(followed.conflictsInAll == summary.conflictsInAll &&
            followed.portLossesInAll == summary.portLossesInAll &&
            followed.readErrorBurstsInAll == summary.readErrorBurstsInAll &&
            followed.conflictSeconds == summary.conflictSeconds,
        "a follower counts the events the one-shot report counts");
  Check(summary.conflictsInAll == static_cast<std::int64_t>(summary.conflicts.size()),
        "the one-shot report lists every conflict");
  Check(followed.conflicts.size() <= report::kKeptEvents, "a follower's list kept short");
  for (const auto& [key, c] : summary.commands)
    Check(followed.commands.contains(key) && followed.commands.at(key).outcomes == c.outcomes,
          "a follower counts the polls the one-shot report counts");
  (void)report::SummaryJson(summary);
  (void)report::SummaryText(summary);
  // The page costs a hundred times the rest: built for one input in sixteen.
  if ((data[0] & 0x0F) == 0)
    (void)report::HtmlPage(summary);
  return 0;
}
