// quorl-report --follow with --metrics and --metrics-file, run as the
// program: what it serves agrees with the one-shot report of the same log,
// a stray stamp moves no time of it, it is there from the start and at the
// end of standard input, and clients that say nothing do not hold it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "report/metrics/families.h"
#include "report/output/figure_text.h"
#include "report/prometheus/server.h"
#include "report/summary/bad_crc_cause.h"
#include "report/summary/command_set.h"
#include "report/summary/poll_outcome.h"
#include "tests/common/child_process.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_dir.h"
#include "tests/report/prometheus/http_client.h"
#include "tests/report/prometheus/promtool.h"
#include "tests/report/report_run.h"

namespace report::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* kGetMetrics = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// One sample of the text: its name, its labels and its value.
struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};

// The samples of an exposition text. Label values here hold no escapes.
std::vector<Sample> ParseSamples(const std::string& text) {
  std::vector<Sample> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    Sample sample;
    const std::size_t space = line.rfind(' ');
    sample.value = std::stod(line.substr(space + 1));
    std::string series = line.substr(0, space);
    const std::size_t brace = series.find('{');
    sample.name = series.substr(0, brace);
    if (brace != std::string::npos) {
      std::string rest = series.substr(brace + 1, series.size() - brace - 2);
      while (!rest.empty()) {
        const std::size_t equals = rest.find('=');
        const std::size_t close = rest.find('"', equals + 2);
        sample.labels[rest.substr(0, equals)] = rest.substr(equals + 2, close - equals - 2);
        rest = rest.substr(std::min(rest.size(), close + 2));
      }
    }
    samples.push_back(std::move(sample));
  }
  return samples;
}

// The samples of `name` whose labels hold every one of `labels`.
std::vector<Sample> Matching(const std::vector<Sample>& samples, const std::string& name,
                             const std::map<std::string, std::string>& labels = {}) {
  std::vector<Sample> found;
  for (const Sample& s : samples) {
    bool match = s.name == name;
    for (const auto& [label, value] : labels) {
      const auto it = s.labels.find(label);
      match = match && it != s.labels.end() && it->second == value;
    }
    if (match)
      found.push_back(s);
  }
  return found;
}

double Sum(const std::vector<Sample>& samples, const std::string& name,
           const std::map<std::string, std::string>& labels = {}) {
  double sum = 0;
  for (const Sample& s : Matching(samples, name, labels))
    sum += s.value;
  return sum;
}

// A loopback port free a moment ago, for a follower to listen on.
std::uint16_t FreePort() {
  const fixtures::LoopbackListener listener;
  return listener.Port();
}

// A follower of `log` serving its figures on a free port, in zone `tz`.
struct ServingFollower {
  ServingFollower(const std::string& log, const std::string& bus, const std::string& tz,
                  std::vector<std::string> extra = {})
      : port(FreePort()) {
    std::vector<std::string> args{"--follow", "--metrics", "127.0.0.1:" + std::to_string(port),
                                  "--bus", bus};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(log);
    fixtures::ChildProcess::Options options;
    options.env = {"TZ=" + tz};
    child = std::make_unique<fixtures::ChildProcess>(QUORL_REPORT, args, options);
  }

  // The text served once `ready` holds for it; empty when it did not in time.
  std::string ScrapeWhen(const std::function<bool(const std::vector<Sample>&)>& ready) const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        const fixtures::HttpReply reply = fixtures::Exchange(port, kGetMetrics, 5s);
        if (reply.status == 200 && ready(ParseSamples(reply.body)))
          return reply.body;
      } catch (const std::runtime_error&) {
        // Not listening yet.
      }
      std::this_thread::sleep_for(100ms);
    }
    return "";
  }

  std::uint16_t port;
  std::unique_ptr<fixtures::ChildProcess> child;
};

std::function<bool(const std::vector<Sample>&)> LinesRead(double lines) {
  return [lines](const std::vector<Sample>& s) { return Sum(s, "quorl_log_lines_total") == lines; };
}

// Every line read and every poll counted: a follower counts the last poll
// once its reply window has passed on a quiet log.
std::function<bool(const std::vector<Sample>&)> AllRead(const Json& report) {
  std::int64_t polls = 0;
  for (const Json& c : report["commands"])
    polls += c["polls"].get<std::int64_t>();
  return [lines = report["lines"].get<double>(), polls](const std::vector<Sample>& s) {
    return Sum(s, "quorl_log_lines_total") == lines &&
           Sum(s, "quorl_polls_total") == static_cast<double>(polls);
  };
}

// "YYYY-MM-DDTHH:MM:SS" as seconds, as if it were UTC.
std::int64_t IsoSeconds(const std::string& iso) {
  int y = 0;
  unsigned mo = 0;
  unsigned d = 0;
  int h = 0;
  int mi = 0;
  int s = 0;
  EXPECT_EQ(std::sscanf(iso.c_str(), "%d-%u-%uT%d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << iso;
  const std::chrono::sys_days day{std::chrono::year{y} / std::chrono::month{mo} /
                                  std::chrono::day{d}};
  return (day + std::chrono::hours{h} + std::chrono::minutes{mi} + std::chrono::seconds{s})
      .time_since_epoch()
      .count();
}

void ExpectFiguresOf(const Json& report, const std::vector<Sample>& s, const std::string& name) {
  SCOPED_TRACE(name);
  // The families expected here: every family the follower writes must be.
  std::set<std::string> expected;
  const auto sum = [&](const std::string& family,
                       const std::map<std::string, std::string>& labels = {}) {
    expected.insert(family);
    return Sum(s, family, labels);
  };
  const auto matching = [&](const std::string& family,
                            const std::map<std::string, std::string>& labels) {
    expected.insert(family);
    return Matching(s, family, labels);
  };
  const std::int64_t lines = report["lines"];
  const std::int64_t other = report["other_lines"];
  EXPECT_EQ(sum("quorl_log_lines_total", {{"kind", "quorl"}}), lines - other);
  EXPECT_EQ(sum("quorl_log_lines_total", {{"kind", "other"}}), other);
  EXPECT_EQ(sum("quorl_starts_total"), report["starts"]);
  EXPECT_EQ(sum("quorl_port_lost_total"), report["port_away"].size());
  EXPECT_EQ(sum("quorl_port_back_total"), report["reattaches"]);
  const bool away = !report["port_away"].empty() && report["port_away"].back()["to"].is_null();
  EXPECT_EQ(sum("quorl_port_away"), away ? 1 : 0);
  EXPECT_EQ(sum("quorl_send_errors_total"), report["send_errors"]);
  for (const Json& c : report["commands"]) {
    const std::map<std::string, std::string> command{{"command", c["command"]}};
    for (const PollOutcomeName& outcome : kPollOutcomeNames) {
      const std::string key(outcome.key);
      auto labels = command;
      labels["outcome"] = key;
      EXPECT_EQ(sum("quorl_polls_total", labels), c[key]) << c["command"] << " " << key;
    }
    EXPECT_EQ(sum("quorl_replies_bad_crc_total", command), c["bad_crc"]) << c["command"];
    EXPECT_EQ(sum("quorl_replies_exception_total", command), c["exceptions"]) << c["command"];
    EXPECT_EQ(sum("quorl_replies_echo_total", command), c["echoes"]) << c["command"];
  }
  for (const Json& d : report["devices"]) {
    const std::map<std::string, std::string> device{{"device", std::to_string(int{d["address"]})}};
    const std::int64_t answered = d["answered"];
    EXPECT_EQ(matching("quorl_device_last_answer_timestamp_seconds", device).size(),
              answered > 0 ? 1U : 0U)
        << "device " << d["address"];
    EXPECT_EQ(matching("quorl_device_unanswered_polls", device).size(), 1U);
  }
  // A conflict without an end may have been cut by a restart: the JSON does
  // not tell whether it is active (the follower's own tests do), only that
  // none is when the last one has ended.
  const Json& conflicts = report["conflicts"];
  const bool mayBeActive = !conflicts.empty() && conflicts.back()["end"].is_null();
  const double active = sum("quorl_conflict_active");
  EXPECT_TRUE(active == 0 || (mayBeActive && active == 1)) << active;
  EXPECT_EQ(sum("quorl_conflicts_total"), conflicts.size());
  EXPECT_EQ(sum("quorl_conflict_seconds_total"), report["conflict_seconds"]);
  EXPECT_EQ(sum("quorl_listening_bytes_total"), report["listening"]["bytes"]);
  EXPECT_EQ(sum("quorl_foreign_commands_total"), report["listening"]["foreign"]);
  EXPECT_EQ(sum("quorl_read_errors_total"), report["read_errors"]["lines"]);
  EXPECT_EQ(sum("quorl_bad_stamps_total"), report["bad_stamps"]);
  EXPECT_EQ(sum("quorl_unknown_commands_total"), report["unknown_commands"]);
  // The follower runs at UTC-5: the log's local times are five hours behind.
  EXPECT_EQ(sum("quorl_last_line_timestamp_seconds"),
            IsoSeconds(report["last"]) + std::int64_t{5} * 3600);
  for (const Sample& sample : s)
    EXPECT_EQ(sample.labels.at("bus"), name) << sample.name;
  std::set<std::string> listed;
  for (const FamilyRow& row : kMetricFamilies) {
    listed.emplace(row.name);
    EXPECT_TRUE(expected.contains(std::string(row.name)))
        << row.name << " is written, but nothing here says what it must be";
  }
  for (const Sample& sample : s)
    EXPECT_TRUE(listed.contains(sample.name)) << sample.name << " is no family of the list";
}

TEST(FollowerMetrics, ServedFiguresAreTheOneShotReportsOfTheSameLog) {
  const char* logs[] = {"conflicts_restart.log", "late_replies.log", "port_away_back.log",
                        "silent_short.log"};
  std::vector<std::unique_ptr<ServingFollower>> followers;
  for (const char* log : logs)
    followers.push_back(std::make_unique<ServingFollower>(Fixture(log), log, "EST5"));
  for (std::size_t i = 0; i < std::size(logs); ++i) {
    const RunResult oneShot = RunProgram({"--json", Fixture(logs[i])});
    ASSERT_EQ(oneShot.status, 0) << oneShot.err;
    const Json report = Json::parse(oneShot.out);
    const std::string text = followers[i]->ScrapeWhen(AllRead(report));
    ASSERT_FALSE(text.empty()) << logs[i] << ": " << followers[i]->child->Tail();
    ExpectFiguresOf(report, ParseSamples(text), logs[i]);
  }
  // All stopped at once: each takes up to 2 s to close its server.
  for (const auto& follower : followers)
    follower->child->Signal(SIGTERM);
}

// A reply stamped a year ahead, the last line when the follower has caught
// up: the time of the last line never takes it, not even before the line
// after it has come, and then the figures are the log's without it, and one
// bad stamp.
TEST(FollowerMetrics, ALineStampedAYearAheadMovesNoTime) {
  const fixtures::TempDir folder;
  const std::string stray = StampedAYearAhead(ReadFile(Fixture("conflicts_restart.log")), 123);
  std::size_t end = 0;
  for (int i = 0; i < 123; ++i)
    end = stray.find('\n', end) + 1;
  const std::string log = fixtures::WriteFile(folder.str() + "/east.log", stray.substr(0, end));
  const ServingFollower follower(log, "east", "EST5");
  const std::string held = follower.ScrapeWhen(LinesRead(123));
  ASSERT_FALSE(held.empty()) << follower.child->Tail();
  // 07:25:08 on the log's clock, the time of the lines about the stray one.
  EXPECT_EQ(Sum(ParseSamples(held), "quorl_last_line_timestamp_seconds"),
            IsoSeconds("2026-12-16T07:25:08") + std::int64_t{5} * 3600);

  // A line after quorl's last closes its last poll, as the one-shot report's end does.
  const std::string after = "2026/12/16 07:25:40 try...\n";
  std::ofstream(log, std::ios::binary | std::ios::app) << stray.substr(end) << after;
  const std::string withoutStray = fixtures::WriteFile(
      folder.str() + "/without.log", ReadFile(Fixture("conflicts_restart.log")) + after);
  Json report = Json::parse(RunProgram({"--json", withoutStray}).out);
  report["bad_stamps"] = 1;
  const std::string text = follower.ScrapeWhen(AllRead(report));
  ASSERT_FALSE(text.empty()) << follower.child->Tail();
  ExpectFiguresOf(report, ParseSamples(text), "east");
}

// Following standard input, the metrics file holds the figures of the whole
// log once the input has ended: a service that feeds the follower and stops
// it by closing its input reads them there.
TEST(FollowerMetrics, TheFileHoldsTheWholeLogAtTheEndOfStandardInput) {
  const fixtures::TempDir folder;
  const std::string file = folder.str() + "/west.prom";
  const std::string log = Fixture("conflicts_restart.log");
  fixtures::ChildProcess::Options options;
  options.env = {"TZ=EST5"};
  fixtures::ChildProcess follower(
      "/bin/sh",
      {"-c", "exec \"$0\" --follow - --metrics-file \"$1\" --bus west < \"$2\"", QUORL_REPORT, file,
       log},
      options);
  ASSERT_TRUE(follower.WaitExit(20s)) << "still running";
  ASSERT_EQ(follower.ExitCode(), 0) << follower.Stderr();
  const RunResult oneShot = RunProgram({"--json", log});
  ExpectFiguresOf(Json::parse(oneShot.out), ParseSamples(fixtures::ReadFile(file)), "west");
}

// Before the first line, every counter is there at 0: an increase from the
// first scrape on is never lost. The text passes Prometheus's own checker; a
// request for another path or with another method is refused; and clients
// that connect and stall hold up neither the follower nor the file.
TEST(FollowerMetrics, FromZeroCheckedRefusingAndNotHeldBySilentClients) {
  const fixtures::TempDir folder;
  const std::string log = fixtures::WriteFile(folder.str() + "/east.log", "");
  const std::string file = folder.str() + "/east.prom";
  const ServingFollower follower(log, "east", "EST5", {"--metrics-file", file});

  const std::string empty = follower.ScrapeWhen(LinesRead(0));
  ASSERT_FALSE(empty.empty()) << follower.child->Tail();
  const std::vector<Sample> zero = ParseSamples(empty);
  for (const auto& [address, function] : QuorlCommands().Commands())
    for (const PollOutcomeName& outcome : kPollOutcomeNames) {
      const std::string key(outcome.key);
      const auto polls = Matching(zero, "quorl_polls_total",
                                  {{"command", CommandText(address, function)}, {"outcome", key}});
      ASSERT_EQ(polls.size(), 1U) << CommandText(address, function) << " " << key;
      EXPECT_EQ(polls[0].value, 0);
    }
  EXPECT_EQ(Matching(zero, "quorl_replies_bad_crc_total").size(),
            kBadCrcCauses * QuorlCommands().Commands().size());
  EXPECT_TRUE(Matching(zero, "quorl_device_last_answer_timestamp_seconds").empty());
  EXPECT_TRUE(Matching(zero, "quorl_last_line_timestamp_seconds").empty());
  EXPECT_EQ(fixtures::ReadFile(file), empty);

  EXPECT_EQ(fixtures::Exchange(follower.port, "GET /other HTTP/1.1\r\n\r\n").status, 404);
  EXPECT_EQ(fixtures::Exchange(follower.port, "POST /metrics HTTP/1.1\r\n\r\n").status, 405);

  // Clients that stall in the middle of their request.
  std::vector<std::unique_ptr<fixtures::LoopbackConnection>> silent;
  silent.reserve(32);
  for (int i = 0; i < 32; ++i) {
    silent.push_back(std::make_unique<fixtures::LoopbackConnection>(follower.port));
    silent.back()->Send("GET /metr");
  }
  // A log that ends with the port away and another master on the bus.
  const std::string lines = ReadFile(Fixture("conflicts_restart.log")) +
                            "2026/12/16 09:00:00 OpenCom:Lost:read /dev/ttyUSB0: gone\n"
                            "2026/12/16 09:00:01 串口多主机并发冲突\n";
  fixtures::WriteFile(log, lines);
  const RunResult oneShot = RunProgram({"--json", log});
  const Json report = Json::parse(oneShot.out);
  const double count = report["lines"];
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::vector<Sample> written;
  while (std::chrono::steady_clock::now() < deadline &&
         Sum(written = ParseSamples(fixtures::ReadFile(file)), "quorl_log_lines_total") != count)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Sum(written, "quorl_log_lines_total"), count) << "the file was held up";
  silent.clear();

  const std::string full = follower.ScrapeWhen(LinesRead(count));
  ASSERT_FALSE(full.empty()) << follower.child->Tail();
  const std::vector<Sample> samples = ParseSamples(full);
  ExpectFiguresOf(report, samples, "east");
  EXPECT_EQ(Sum(samples, "quorl_port_away"), 1);
  EXPECT_EQ(Sum(samples, "quorl_conflict_active"), 1);
  const fixtures::PromtoolVerdict verdict = fixtures::PromtoolCheckMetrics(folder.str(), full);
  EXPECT_EQ(verdict.status, 0) << verdict.output << full;
}

// The file failing for a while (its folder gone, as a full disk would make
// it fail): said once, tried again each second, and the figures served over
// HTTP go on moving meanwhile; the file is written again once it can be.
TEST(FollowerMetrics, ServesItsFiguresWhileTheFileCannotBeWritten) {
  const fixtures::TempDir folder;
  const std::string log = fixtures::WriteFile(folder.str() + "/west.log", "");
  const std::filesystem::path textfile = folder.path() / "textfile";
  std::filesystem::create_directory(textfile);
  const std::string file = (textfile / "west.prom").string();
  ServingFollower follower(log, "west", "EST5", {"--metrics-file", file});
  ASSERT_FALSE(follower.ScrapeWhen(LinesRead(0)).empty()) << follower.child->Tail();

  std::filesystem::remove_all(textfile);
  constexpr std::string_view kFailed = "cannot write the metrics file";
  ASSERT_TRUE(follower.child->WaitForStderr(kFailed, 20s)) << follower.child->Tail();
  fixtures::WriteFile(log, ReadFile(Fixture("conflicts_restart.log")));
  const double lines = Json::parse(RunProgram({"--json", log}).out)["lines"];
  EXPECT_FALSE(follower.ScrapeWhen(LinesRead(lines)).empty())
      << "the figures stopped with the file";

  std::filesystem::create_directory(textfile);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline &&
         Sum(ParseSamples(fixtures::ReadFile(file)), "quorl_log_lines_total") != lines)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Sum(ParseSamples(fixtures::ReadFile(file)), "quorl_log_lines_total"), lines);

  // Every failure came before the file was written again.
  follower.child->ReadLines(0ms, [](const fixtures::ChildProcess::Line&) { return false; });
  const std::string& err = follower.child->Stderr();
  const std::size_t first = err.find(kFailed);
  EXPECT_EQ(err.find(kFailed, first + 1), std::string::npos) << "said more than once:\n" << err;
}

// What is refused at start, each while the port asked for is taken: a
// refusal that names the address or the file, not the port, came before
// anything was bound. A malformed address is a bad command line (2); an
// address or a file that cannot be used, a failure (1).
TEST(FollowerMetrics, RefusesAtStartBeforeBinding) {
  const fixtures::TempDir folder;
  const std::string log = fixtures::WriteFile(folder.str() + "/north.log", "");
  const std::string link = folder.str() + "/link.prom";
  const std::string fifo = folder.str() + "/fifo.prom";
  ASSERT_EQ(::symlink("north.log", link.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const fixtures::LoopbackListener taken;
  const std::string port = std::to_string(taken.Port());
  const std::string bound = "127.0.0.1:" + port;
  const bool ipv6 = MetricsServer::ServesIpv6();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--metrics", "256.0.0.0:" + port}, 2, "HOST is"},
      {{"--metrics", "999.1.1.1:" + port}, 2, "HOST is"},
      {{"--metrics", "127.0.0.257:" + port}, 2, "HOST is"},
      {{"--metrics", "1.2.3:" + port}, 2, "HOST is"},
      {{"--metrics", "metrics.example:" + port}, 2, "names are not looked up"},
      {{"--metrics", ":" + port}, 2, "HOST is"},
      {{"--metrics", "127.0.0.1:0"}, 2, "PORT is"},
      {{"--metrics", "127.0.0.1:65536"}, 2, "PORT is"},
      {{"--metrics", "[::1]:" + port}, 1, ipv6 ? "[::1]:" + port : "no IPv6"},
      {{"--metrics", bound}, 1, "cannot bind to " + bound},
      {{"--metrics", bound, "--metrics-file", link}, 1, "a symbolic link is there"},
      {{"--metrics", bound, "--metrics-file", fifo}, 1, "a FIFO is there"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--follow", "--bus", "north"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(log);
    const std::string shown = fmt::format("{}", fmt::join(c.args, " "));
    fixtures::ChildProcess child(QUORL_REPORT, args);
    ASSERT_TRUE(child.WaitExit(20s)) << shown << ": still running";
    EXPECT_EQ(child.ExitCode(), c.status) << shown << ": " << child.Stderr();
    EXPECT_NE(child.Stderr().find(c.says), std::string::npos) << shown << ": " << child.Stderr();
  }
  EXPECT_EQ(fixtures::ReadFile(log), "");
  struct stat status {};
  EXPECT_EQ(::lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(::lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

}  // namespace
}  // namespace report::test
