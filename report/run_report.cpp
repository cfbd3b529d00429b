#include "report/run_report.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "report/command_line.h"
#include "report/follow_run.h"
#include "report/output/html_page.h"
#include "report/output/output_format.h"
#include "report/platform_io.h"
#include "report/read/log_reader.h"
#include "report/read/progress.h"
#include "report/summary/summary_builder.h"
#include "support/errno_text.h"
#include "support/error.h"
#include "support/utf8_path.h"

namespace report {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

std::uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = support::PathFromUtf8(path);
  if (!std::filesystem::is_regular_file(p, ec))
    return 0;
  const std::uintmax_t size = std::filesystem::file_size(p, ec);
  return ec ? 0 : size;
}

// Reads every input; false when one could not be read (named on `err`).
bool ReadInputs(const ReportOptions& options, const ProgramStreams& streams,
                SummaryBuilder* builder) {
  std::vector<char> buffer(kReadSize);
  const std::vector<std::string> stdinOnly{"-"};
  const std::vector<std::string>& inputs = options.inputs.empty() ? stdinOnly : options.inputs;
  bool allRead = true;
  for (const std::string& name : inputs) {
    OwnedFile owned;
    std::FILE* in = streams.in;
    std::uint64_t size = 0;
    if (name == "-" && streams.inClosed) {
      std::fputs("quorl-report: cannot read standard input: it is closed\n", streams.err);
      allRead = false;
      continue;
    }
    if (name != "-") {
      errno = 0;
      owned.reset(OpenForReading(name));
      if (!owned) {
        std::fprintf(streams.err, "quorl-report: cannot read %s: %s\n", name.c_str(),
                     support::ErrnoText(errno).c_str());
        allRead = false;
        continue;
      }
      in = owned.get();
      size = FileSize(name);
    }
    Progress progress(streams.errIsTerminal ? streams.err : nullptr, name, size);
    if (support::Error err = ReadLog(in, *builder, buffer, &progress)) {
      std::fprintf(streams.err, "quorl-report: cannot read %s: %s\n",
                   name == "-" ? "standard input" : name.c_str(), err.Message().c_str());
      allRead = false;
    }
  }
  return allRead;
}

void CannotWrite(std::FILE* err, const std::string& what, int error) {
  std::fprintf(err, "quorl-report: cannot write %s: %s\n", what.c_str(),
               error != 0 ? support::ErrnoText(error).c_str() : "an earlier write failed");
}

bool WriteFile(const std::string& path, const std::string& content, std::FILE* err) {
  errno = 0;
  OwnedFile out(OpenForWriting(path));
  bool written = out &&
                 std::fwrite(content.data(), 1, content.size(), out.get()) == content.size() &&
                 std::fflush(out.get()) == 0;
  int error = errno;
  // A file system may tell of a failed write only when the file is closed.
  if (out && std::fclose(out.release()) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written)
    CannotWrite(err, path, error);
  return written;
}

// Writes `text` to standard output; false (named on `err`) when that or an
// earlier write to it failed: a full disk must not pass for a whole report.
bool WriteOut(const std::string& text, const ProgramStreams& streams) {
  // The status lines of a follow may have failed before: the output is whole
  // only if none did.
  const bool failedBefore = std::ferror(streams.out) != 0;
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), streams.out) == text.size() &&
                       std::fflush(streams.out) == 0;
  if (written && !failedBefore)
    return true;
  CannotWrite(streams.err, "standard output", errno);
  return false;
}

// Whether the page of -o, if asked for, can be written where it is to go;
// false named on `err`.
bool PageWritable(const ReportOptions& options, std::FILE* err) {
  if (!options.htmlPath)
    return true;
  const int error = WritableError(*options.htmlPath);
  if (error != 0)
    CannotWrite(err, *options.htmlPath, error);
  return error == 0;
}

// Prints the summary as the options ask (unless `print` is false) and writes
// the page of -o; false when either could not be written (named on `err`).
bool WriteReport(const Summary& summary, const ReportOptions& options,
                 const ProgramStreams& streams, bool print = true) {
  const bool printed = !print || WriteOut(SummaryIn(options.output, summary), streams);
  const bool paged =
      !options.htmlPath || WriteFile(*options.htmlPath, HtmlPage(summary), streams.err);
  return printed && paged;
}

// Follows the log, then writes its summary as the one-shot report does.
int FollowAndReport(const ReportOptions& options, const ProgramStreams& streams) {
  // Asked before anything is read, so that a page due after weeks of
  // following is not lost to a typo in its path.
  if (!PageWritable(options, streams.err))
    return 1;
  const FollowEnd end = RunFollow(options, streams);
  if (!end.summary)
    return 1;
  const bool written = WriteReport(*end.summary, options, streams, end.print);
  return written && !end.failed ? 0 : 1;
}

}  // namespace

int RunReport(std::span<const std::string> args, const ProgramStreams& streams) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.error.empty()) {
    std::fprintf(streams.err, "quorl-report: %s\n%s", parsed.error.c_str(), UsageText().c_str());
    return 2;
  }
  const ReportOptions& options = parsed.options;
  if (options.help)
    return WriteOut(UsageText(), streams) ? 0 : 1;
  if (options.version)
    return WriteOut(VersionText(), streams) ? 0 : 1;
  if (options.follow)
    return FollowAndReport(options, streams);

  // Nothing of this run is shown live.
  SummaryBuilder builder(QuorlCommands(), Retention::kEveryEvent, RecentFigures::kLeftOut);
  const bool read = ReadInputs(options, streams, &builder);
  const bool written = WriteReport(builder.Finish(), options, streams);
  return read && written ? 0 : 1;
}

}  // namespace report
