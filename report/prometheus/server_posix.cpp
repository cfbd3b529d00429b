// The server on Debian's civetweb: a bounded pool of threads that it starts
// and stops, with one timeout for reading a request and writing its reply.
#include <civetweb.h>

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/prometheus/exposition.h"
#include "report/prometheus/server.h"

namespace report {

struct MetricsServer::Impl {
  explicit Impl(const MetricsSnapshot& figures) : snapshot(figures) {}
  ~Impl() {
    if (context != nullptr)
      mg_stop(context);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  const MetricsSnapshot& snapshot;
  mg_context* context = nullptr;

  // The library's own words for a start that failed ("cannot bind to
  // 127.0.0.1:9480: 98 (Address already in use)"); its threads may log too.
  std::mutex messagesMutex;
  std::string firstMessage;
};

namespace {

constexpr int kMaxRequestBytes = 8192;  // the request line and headers
constexpr std::string_view kPath = "/metrics";

// The library's messages go nowhere else: the first one explains a failed start.
int KeepMessage(const mg_connection* conn, const char* message) {
  const mg_context* context = conn != nullptr ? mg_get_context(conn) : nullptr;
  auto* impl =
      context != nullptr ? static_cast<MetricsServer::Impl*>(mg_get_user_data(context)) : nullptr;
  if (impl != nullptr) {
    const std::lock_guard lock(impl->messagesMutex);
    if (impl->firstMessage.empty())
      impl->firstMessage = message;
  }
  return 1;
}

// A short answer of this server's own; HEAD gets its head only.
int Answer(mg_connection* conn, bool head, int status, std::string_view text,
           const char* allow = nullptr) {
  const std::string length = std::to_string(text.size());
  mg_response_header_start(conn, status);
  if (allow != nullptr)
    mg_response_header_add(conn, "Allow", allow, -1);
  mg_response_header_add(conn, "Content-Type", "text/plain; charset=utf-8", -1);
  mg_response_header_add(conn, "Content-Length", length.c_str(), -1);
  mg_response_header_send(conn);
  if (!head)
    mg_write(conn, text.data(), text.size());
  return status;
}

int ServeMetrics(mg_connection* conn, void* data) {
  const auto& impl = *static_cast<const MetricsServer::Impl*>(data);
  const mg_request_info& request = *mg_get_request_info(conn);
  const std::string_view method = request.request_method;
  const bool head = method == "HEAD";
  // The library matches a handler's path by its start and without regard to
  // case: every path comes here, and only the one path is served.
  if (request.local_uri == nullptr || std::string_view(request.local_uri) != kPath)
    return Answer(conn, head, 404, "Only /metrics is served here.\n");
  if (!head && method != "GET")
    return Answer(conn, false, 405, "Only GET and HEAD are served here.\n", "GET, HEAD");
  // Held until the reply is written, however long the client takes to read it.
  const std::shared_ptr<const std::string> text = impl.snapshot.Current();
  if (text == nullptr)
    return Answer(conn, head, 503, "No figures yet.\n");
  mg_send_http_ok(conn, kExpositionContentType, static_cast<long long>(text->size()));
  if (!head)
    mg_write(conn, text->data(), text->size());
  return 200;
}

// Before the first request is taken: none is answered 404 while starting.
void RegisterHandler(const mg_context* context) {
  mg_set_request_handler(const_cast<mg_context*>(context), "/", ServeMetrics,
                         mg_get_user_data(context));
}

void InitializeLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mg_init_library(0); });
}

}  // namespace

MetricsServer::MetricsServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MetricsServer::~MetricsServer() = default;

MetricsServerStart MetricsServer::Start(const MetricsAddress& address,
                                        const MetricsSnapshot& snapshot,
                                        const MetricsServerLimits& limits) {
  MetricsServerStart start;
  const std::string where = MetricsAddressText(address);
  if (address.host.find(':') != std::string::npos && !ServesIpv6()) {
    start.err = support::Error(fmt::format(
        "cannot serve metrics at {}: this build's HTTP library has no IPv6, give an IPv4 "
        "address such as 127.0.0.1:{}",
        where, address.port));
    return start;
  }
  InitializeLibraryOnce();

  // No document root: nothing but the handler is served.
  const std::pair<const char*, std::string> settings[] = {
      {"listening_ports", where},
      {"num_threads", std::to_string(limits.threads)},
      {"connection_queue", std::to_string(limits.queuedConnections)},
      {"listen_backlog", std::to_string(limits.queuedConnections)},
      {"request_timeout_ms", std::to_string(limits.timeout.count())},
      {"enable_keep_alive", "no"},
      {"max_request_size", std::to_string(kMaxRequestBytes)},
      // An absolute-form request line (GET http://HOST:PORT/metrics) is
      // taken when its port is this server's; with the check on, the library
      // also wants its host to be an authentication domain, which there is
      // none of here, and closes the connection without an answer.
      {"enable_auth_domain_check", "no"},
  };
  std::vector<const char*> options;
  for (const auto& [name, value] : settings) {
    options.push_back(name);
    options.push_back(value.c_str());
  }
  options.push_back(nullptr);

  auto impl = std::make_unique<Impl>(snapshot);
  mg_callbacks callbacks{};
  callbacks.log_message = KeepMessage;
  callbacks.init_context = RegisterHandler;
  mg_init_data init{&callbacks, impl.get(), options.data()};
  unsigned errorCode = 0;
  char errorText[256] = "";
  mg_error_data error{&errorCode, errorText, sizeof errorText};
  impl->context = mg_start2(&init, &error);
  if (impl->context == nullptr) {
    const std::lock_guard lock(impl->messagesMutex);
    start.err = support::Error(
        fmt::format("cannot serve metrics at {}: {}", where,
                    impl->firstMessage.empty() ? std::string(errorText) : impl->firstMessage));
    return start;
  }
  start.server.reset(new MetricsServer(std::move(impl)));
  return start;
}

bool MetricsServer::ServesIpv6() {
  return mg_check_feature(MG_FEATURES_IPV6) != 0;
}

std::uint16_t MetricsServer::Port() const {
  mg_server_port port{};
  if (mg_get_server_ports(impl_->context, 1, &port) < 1)
    return 0;
  return static_cast<std::uint16_t>(port.port);
}

}  // namespace report
