#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace fixtures {

// One TCP connection to a server on the loopback address, driven byte by byte
// so that a test can also be a client that says nothing or reads nothing.
// Every wait is bounded.
class LoopbackConnection {
 public:
  // `receiveBuffer` > 0 shrinks the socket's receive buffer, so that a client
  // that stops reading stalls the server's writing soon. Throws when it cannot
  // connect.
  explicit LoopbackConnection(std::uint16_t port, int receiveBuffer = 0);
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  void Send(std::string_view bytes);
  // Up to `count` bytes, as soon as some have come; empty at the end or when
  // `timeout` passed first.
  std::string ReadSome(std::size_t count, std::chrono::milliseconds timeout);
  // Everything until the server closes; false when `timeout` passed first.
  bool ReadToEnd(std::string& bytes, std::chrono::milliseconds timeout);
  // Reads until the bytes hold a whole reply, its body as long as its
  // Content-Length, whether or not the server closes then; false when
  // `timeout` passed first or the server closed before.
  bool ReadReply(std::string& bytes, std::chrono::milliseconds timeout);

 private:
  // Reads until `whole(bytes)` or the end; false when `timeout` passed first.
  template <typename Whole>
  bool ReadUntil(std::string& bytes, std::chrono::milliseconds timeout, Whole whole);

  int fd_ = -1;
};

// A port taken on the loopback address, listening, for as long as it lives.
class LoopbackListener {
 public:
  LoopbackListener();  // throws when it cannot
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A reply as it came: status line, headers and body.
struct HttpReply {
  int status = 0;    // 0: no reply within the wait
  std::string head;  // the status line and the headers
  std::string body;
  std::string Header(std::string_view name) const;  // its value; empty when absent
};

// Splits a whole reply as it came.
HttpReply ParseHttpReply(const std::string& bytes);

// Sends `request` on a new connection and reads the reply until the server
// closes.
HttpReply Exchange(std::uint16_t port, std::string_view request,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace fixtures
