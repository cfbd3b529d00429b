// The metrics server on loopback ports the system picks: what it serves, what
// it refuses, and that clients that say nothing or read nothing neither stop
// it nor hold up a new snapshot.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <future>
#include <stdexcept>
#include <string>

#include "report/prometheus/exposition.h"
#include "report/prometheus/server.h"
#include "tests/common/file_text.h"
#include "tests/report/prometheus/http_client.h"

namespace report {
namespace {

using namespace std::chrono_literals;
using fixtures::Exchange;
using fixtures::HttpReply;
using fixtures::LoopbackConnection;

constexpr const char* kGetMetrics = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// A server on a free loopback port, started or the test fails.
std::unique_ptr<MetricsServer> Serve(const MetricsSnapshot& snapshot,
                                     const MetricsServerLimits& limits = {}) {
  MetricsServerStart start = MetricsServer::Start({"127.0.0.1", 0}, snapshot, limits);
  EXPECT_FALSE(start.err) << start.err.Message();
  if (start.server != nullptr) {
    EXPECT_NE(start.server->Port(), 0);
  }
  return std::move(start.server);
}

TEST(MetricsServer, ServesTheSnapshotPublishedLast) {
  MetricsSnapshot snapshot;
  const auto server = Serve(snapshot);
  ASSERT_NE(server, nullptr);

  EXPECT_EQ(Exchange(server->Port(), kGetMetrics).status, 503);  // nothing published yet

  snapshot.Publish("quorl_starts_total 1\n");
  HttpReply reply = Exchange(server->Port(), kGetMetrics);
  EXPECT_EQ(reply.status, 200) << reply.head;
  EXPECT_EQ(reply.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(reply.Header("Content-Length"), "21");
  EXPECT_EQ(reply.body, "quorl_starts_total 1\n");

  snapshot.Publish("quorl_starts_total 2\n");
  reply = Exchange(server->Port(), "GET /metrics HTTP/1.0\r\n\r\n");
  EXPECT_EQ(reply.status, 200) << reply.head;
  EXPECT_EQ(reply.body, "quorl_starts_total 2\n");
}

// Methods and paths: GET and HEAD on the one path, compared exactly (the
// library's own matching ignores case), also in a request line's absolute
// form; a request body is never read.
TEST(MetricsServer, AnswersByMethodAndExactPath) {
  MetricsSnapshot snapshot;
  snapshot.Publish("quorl_starts_total 1\n");
  const auto server = Serve(snapshot, {.threads = 2, .queuedConnections = 4, .timeout = 60s});
  ASSERT_NE(server, nullptr);
  const std::string here = "127.0.0.1:" + std::to_string(server->Port());
  const struct {
    std::string request;
    int status;
    bool figures;  // the snapshot's text is the body
  } cases[] = {
      {"GET /metrics HTTP/1.1\r\n\r\n", 200, true},
      {"GET /metrics?name[]=quorl_starts_total HTTP/1.1\r\n\r\n", 200, true},
      {"GET http://" + here + "/metrics HTTP/1.1\r\nHost: " + here + "\r\n\r\n", 200, true},
      {"HEAD /metrics HTTP/1.1\r\n\r\n", 200, false},
      {"HEAD http://" + here + "/metrics HTTP/1.1\r\n\r\n", 200, false},
      {"POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\na=1", 405, false},
      {"PUT /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405, false},
      {"DELETE /metrics HTTP/1.1\r\n\r\n", 405, false},
      {"OPTIONS /metrics HTTP/1.1\r\n\r\n", 405, false},
      {"GET / HTTP/1.1\r\n\r\n", 404, false},
      {"GET /METRICS HTTP/1.1\r\n\r\n", 404, false},
      {"GET /Metrics HTTP/1.1\r\n\r\n", 404, false},
      {"HEAD /METRICS HTTP/1.1\r\n\r\n", 404, false},
      {"GET /metrics/ HTTP/1.1\r\n\r\n", 404, false},
      {"GET /metricsx HTTP/1.1\r\n\r\n", 404, false},
      {"GET /metrics/x HTTP/1.1\r\n\r\n", 404, false},
      {"GET /index.html HTTP/1.1\r\n\r\n", 404, false},
      {"GET /../etc/passwd HTTP/1.1\r\n\r\n", 404, false},
      {"GET http://" + here + "/METRICS HTTP/1.1\r\n\r\n", 404, false},
      {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404, false},
  };
  for (const auto& c : cases) {
    const HttpReply reply = Exchange(server->Port(), c.request);
    EXPECT_EQ(reply.status, c.status) << c.request << reply.head;
    if (c.figures) {
      EXPECT_EQ(reply.body, "quorl_starts_total 1\n") << c.request;
    } else if (c.request.starts_with("HEAD")) {
      EXPECT_EQ(reply.body, "") << c.request;
    } else {
      EXPECT_NE(reply.body, "") << c.request << ": no text says why";
      EXPECT_EQ(reply.body.find("quorl_starts_total"), std::string::npos) << c.request;
    }
    if (c.status == 200) {
      // HEAD too: the head GET would have, with the length of the text.
      EXPECT_EQ(reply.Header("Content-Length"), "21") << c.request;
      EXPECT_EQ(reply.Header("Content-Type"), kExpositionContentType) << c.request;
    }
    if (c.status == 405) {
      EXPECT_EQ(reply.Header("Allow"), "GET, HEAD") << c.request;
    }
  }

  // A body announced and never sent: a server that read it before answering
  // would wait for the timeout (a minute here).
  for (const char* method : {"POST", "GET"}) {
    LoopbackConnection client(server->Port());
    client.Send(std::string(method) + " /metrics HTTP/1.1\r\nContent-Length: 1000000\r\n\r\nsome");
    std::string bytes;
    ASSERT_TRUE(client.ReadReply(bytes, 20s)) << method << ": no reply before the body came";
    EXPECT_EQ(fixtures::ParseHttpReply(bytes).status, method[0] == 'G' ? 200 : 405) << bytes;
  }
}

// One thread, taken by a client that connects and says nothing: the timeout
// frees it, the silent client is let go, and the next request is served. One
// that sends a byte now and then is let go at the same timeout: the bytes do
// not extend it.
TEST(MetricsServer, LetsGoOfClientsThatSayNothingOrTrickle) {
  MetricsSnapshot snapshot;
  snapshot.Publish("quorl_starts_total 1\n");
  const auto server = Serve(snapshot, {.threads = 1, .queuedConnections = 4, .timeout = 300ms});
  ASSERT_NE(server, nullptr);

  LoopbackConnection silent(server->Port());
  const HttpReply reply = Exchange(server->Port(), kGetMetrics, 20s);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "quorl_starts_total 1\n");
  std::string bytes;
  EXPECT_TRUE(silent.ReadToEnd(bytes, 20s)) << "the silent connection was kept";

  // Several at once, more than the threads: each is let go in its turn.
  std::vector<std::unique_ptr<LoopbackConnection>> crowd;
  crowd.reserve(3);
  for (int i = 0; i < 3; ++i)
    crowd.push_back(std::make_unique<LoopbackConnection>(server->Port()));
  EXPECT_EQ(Exchange(server->Port(), kGetMetrics, 20s).status, 200);
  crowd.clear();

  // A byte every 50 ms, a request line that never ends: only a timeout for
  // the whole request closes it, long before the 400 bytes are sent.
  LoopbackConnection trickle(server->Port());
  bool letGo = false;
  for (int i = 0; i < 400 && !letGo; ++i) {
    try {
      trickle.Send("G");
    } catch (const std::runtime_error&) {
      letGo = true;  // closed already
    }
    letGo = letGo || trickle.ReadToEnd(bytes, 50ms);
  }
  EXPECT_TRUE(letGo) << "a client sending a byte every 50 ms was kept for 20 s";
}

// The server as the follower starts it, but with a timeout longer than the
// wait here: 32 clients that stall mid-request hold 32 threads, and a scrape
// is answered at once by another, not when a stalled one is let go.
TEST(MetricsServer, AnswersAScrapeBesideThirtyTwoStalledClients) {
  MetricsSnapshot snapshot;
  snapshot.Publish("quorl_starts_total 1\n");
  MetricsServerLimits limits;
  limits.timeout = 300s;
  const auto server = Serve(snapshot, limits);
  ASSERT_NE(server, nullptr);
  // Closed before the server stops, which waits for what they hold.
  std::vector<std::unique_ptr<LoopbackConnection>> stalled;
  for (int i = 0; i < 32; ++i) {
    stalled.push_back(std::make_unique<LoopbackConnection>(server->Port()));
    stalled.back()->Send("GET /metr");
  }
  const HttpReply reply = Exchange(server->Port(), kGetMetrics, 60s);
  EXPECT_EQ(reply.status, 200) << "no answer within a minute beside 32 stalled clients";
  EXPECT_EQ(reply.body, "quorl_starts_total 1\n");
}

// A client that asks for a large snapshot and stops reading holds its server
// thread in a write; meanwhile a new snapshot is published at once and served
// to others, and the stalled client, reading again, gets its old text whole.
TEST(MetricsServer, AStalledClientHoldsUpNoSnapshot) {
  MetricsSnapshot snapshot;
  // More than the socket buffers on both sides can hold.
  std::string large;
  const std::string line = "quorl_figure{bus=\"a\",device=\"1\",command=\"0140\"} 12345\n";
  while (large.size() < (8u << 20))
    large += line;
  snapshot.Publish(large);
  const auto server = Serve(snapshot, {.threads = 2, .queuedConnections = 4, .timeout = 60s});
  ASSERT_NE(server, nullptr);

  LoopbackConnection stalled(server->Port(), 4096);
  stalled.Send(kGetMetrics);
  std::string first = stalled.ReadSome(4096, 20s);
  ASSERT_FALSE(first.empty()) << "the reply did not begin";

  auto published =
      std::async(std::launch::async, [&] { snapshot.Publish("quorl_starts_total 2\n"); });
  ASSERT_EQ(published.wait_for(20s), std::future_status::ready) << "Publish waited for a client";
  const HttpReply fresh = Exchange(server->Port(), kGetMetrics, 20s);
  EXPECT_EQ(fresh.status, 200);
  EXPECT_EQ(fresh.body, "quorl_starts_total 2\n");

  std::string rest;
  ASSERT_TRUE(stalled.ReadToEnd(rest, 60s));
  const HttpReply old = fixtures::ParseHttpReply(first + rest);
  EXPECT_EQ(old.status, 200);
  EXPECT_TRUE(old.body == large) << "the stalled client got " << old.body.size() << " bytes of "
                                 << large.size();
}

TEST(MetricsServer, SaysWhyItCannotStart) {
  MetricsSnapshot snapshot;
  const fixtures::LoopbackListener other;
  const std::string taken = "127.0.0.1:" + std::to_string(other.Port());

  const struct {
    MetricsAddress address;
    std::string mentions;
  } cases[] = {
      {{"127.0.0.1", other.Port()}, taken},     // the port is taken
      {{"192.0.2.1", 9480}, "192.0.2.1:9480"},  // no address of this machine
  };
  for (const auto& c : cases) {
    const MetricsServerStart start = MetricsServer::Start(c.address, snapshot);
    EXPECT_EQ(start.server, nullptr) << c.mentions;
    ASSERT_TRUE(start.err) << c.mentions;
    EXPECT_NE(start.err.Message().find(c.mentions), std::string::npos) << start.err.Message();
  }
}

// The manual page's numbers are the server's own: a change to the limits
// that leaves the page saying the old ones fails here.
TEST(MetricsServer, TheManualPageSaysItsLimits) {
  const std::string page = fixtures::ReadFile(REPORT_MAN_PAGE);
  ASSERT_FALSE(page.empty()) << REPORT_MAN_PAGE;
  const MetricsServerLimits limits;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.timeout);
  ASSERT_EQ(limits.timeout, seconds) << "the page speaks of whole seconds";
  const std::string threads = std::to_string(limits.threads);
  const std::string timeout = std::to_string(seconds.count()) + " seconds";
  for (const std::string& said : {"At most " + threads + " clients are served at once",
                                  "while fewer than " + threads + " of them",
                                  "Each has " + timeout + " to send its whole request",
                                  "and " + timeout + " to read the reply"})
    EXPECT_NE(page.find(said), std::string::npos) << said;
}

}  // namespace
}  // namespace report
