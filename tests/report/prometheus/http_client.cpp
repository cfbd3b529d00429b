/*
 * Drives plain TCP sockets by hand, so that a test decides when bytes are sent and read. A
 * connection owns one descriptor from constructor to destructor, and both reads of a whole reply
 * share one poll and recv loop that appends to the caller's string. The parser splits those bytes
 * into status, head and body, and also tells that loop when a reply is complete. Exchange chains
 * connect, send, read to the close and parse.
 */
#include "tests/report/prometheus/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/errno_text.h"

namespace fixtures {

LoopbackConnection::LoopbackConnection(std::uint16_t port, int receiveBuffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0)
    throw std::runtime_error("socket: " + support::ErrnoText(errno));
  // Set before connect, since the handshake already settles the window the server sees.
  if (receiveBuffer > 0)
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // No destructor runs when a constructor throws, so the descriptor is closed here; errno is
    // kept first because close may change it.
    const int error = errno;
    ::close(fd_);
    throw std::runtime_error("connect: " + support::ErrnoText(error));
  }
}

LoopbackConnection::~LoopbackConnection() {
  ::close(fd_);
}

void LoopbackConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL a connection the server has closed becomes an exception here, where
    // SIGPIPE would end the test program.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0)
      throw std::runtime_error("send: " + support::ErrnoText(errno));
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string LoopbackConnection::ReadSome(std::size_t count, std::chrono::milliseconds timeout) {
  pollfd ready{fd_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0)
    return {};
  std::string bytes(count, '\0');
  const ssize_t got = ::recv(fd_, bytes.data(), count, 0);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

template <typename Whole>
bool LoopbackConnection::ReadUntil(std::string& bytes, std::chrono::milliseconds timeout,
                                   Whole whole) {
  // One fixed deadline for all rounds, so bytes that trickle in do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!whole(bytes)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
      continue;
    char chunk[65536];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return true;  // closed (or reset) by the server
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

bool LoopbackConnection::ReadToEnd(std::string& bytes, std::chrono::milliseconds timeout) {
  // The condition is never met, so true comes only from the end of the connection; after a
  // timeout, what did come stays in bytes.
  return ReadUntil(bytes, timeout, [](const std::string&) { return false; });
}

bool LoopbackConnection::ReadReply(std::string& bytes, std::chrono::milliseconds timeout) {
  bool whole = false;
  const bool ended = ReadUntil(bytes, timeout, [&whole](const std::string& so_far) {
    const HttpReply reply = ParseHttpReply(so_far);
    const std::string length = reply.Header("Content-Length");
    whole = reply.status != 0 && !length.empty() &&
            reply.body.size() >= static_cast<std::size_t>(std::atoll(length.c_str()));
    return whole;
  });
  // ReadUntil is also true when the server closes early, so the last parse has to confirm the
  // reply.
  return ended && whole;
}

LoopbackListener::LoopbackListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed address asks for port 0, so the system picks a free one, and getsockname writes it
  // back.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 1) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(fd_);
    throw std::runtime_error("listen: " + support::ErrnoText(error));
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  ::close(fd_);
}

std::string HttpReply::Header(std::string_view name) const {
  // Holds the line break before the line being looked at, which skips the status line. With
  // "HTTP/1.1 200 OK", CR LF, "Allow: GET" it is 15, the line starts at 17 and its colon is at 5.
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", at + 2);
    const std::string_view line = std::string_view(head).substr(
        at + 2, (end == std::string::npos ? head.size() : end) - at - 2);
    const std::size_t colon = line.find(':');
    // Equal lengths keep "Content" from matching "Content-Length".
    if (colon != std::string_view::npos && colon == name.size() &&
        ::strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
      return std::string(value);
    }
    at = end;
  }
  return {};
}

HttpReply ParseHttpReply(const std::string& bytes) {
  HttpReply reply;
  const std::size_t headEnd = bytes.find("\r\n\r\n");
  // Until the blank line has come the status stays 0, which ReadReply takes as not yet whole.
  if (bytes.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos)
    return reply;
  reply.head = bytes.substr(0, headEnd);
  reply.body = bytes.substr(headEnd + 4);
  reply.status = std::atoi(bytes.c_str() + bytes.find(' ') + 1);
  return reply;
}

HttpReply Exchange(std::uint16_t port, std::string_view request,
                   std::chrono::milliseconds timeout) {
  LoopbackConnection connection(port);
  connection.Send(request);
  std::string bytes;
  // A timeout drops whatever did come and gives status 0.
  if (!connection.ReadToEnd(bytes, timeout))
    return {};
  return ParseHttpReply(bytes);
}

}  // namespace fixtures
