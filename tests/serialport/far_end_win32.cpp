// Under Wine the far end of the port is a helper on the host (port_peer),
// which scripts/test-windows.sh starts behind a COM port and names in
// QUORL_TEST_PEER_COM (the port) and QUORL_TEST_PEER_TCP (where it listens).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/hex.h"
#include "tests/serialport/far_end.h"

namespace port_test {
namespace {

// One connection to the helper: a command line out, its answer line back.
class PeerConnection {
 public:
  explicit PeerConnection(unsigned short tcpPort) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
      throw std::runtime_error("WSAStartup");
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(tcpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ == INVALID_SOCKET ||
        ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot reach the port's far end on TCP port " +
                               std::to_string(tcpPort));
    }
  }
  ~PeerConnection() {
    if (socket_ != INVALID_SOCKET)
      ::closesocket(socket_);
    ::WSACleanup();
  }
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // The value after "ok"; a failed command stops the test.
  std::string Command(const std::string& line) {
    const std::string out = line + "\n";
    if (::send(socket_, out.data(), static_cast<int>(out.size()), 0) !=
        static_cast<int>(out.size()))
      throw std::runtime_error("far end: send");
    std::string answer;
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        answer = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        break;
      }
      char buf[4096];
      const int n = ::recv(socket_, buf, sizeof buf, 0);
      if (n <= 0)
        throw std::runtime_error("far end: connection lost during " + line);
      pending_.append(buf, static_cast<std::size_t>(n));
    }
    if (answer == "ok")
      return "";
    if (answer.starts_with("ok "))
      return answer.substr(3);
    throw std::runtime_error("far end: " + line + ": " + answer);
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::string pending_;
};

class PeerFarEnd final : public FarEnd {
 public:
  PeerFarEnd(std::string com, unsigned short tcpPort) : com_(std::move(com)), peer_(tcpPort) {
    // The helper takes a connection only once it has let the last test's
    // device go; until its first answer the port may still be that one.
    peer_.Command("plug");
  }

  std::string PortName() const override { return com_; }
  void Send(const support::Bytes& bytes) override {
    peer_.Command("send " + support::HexEncode(bytes));
  }
  support::Bytes Receive(std::size_t want, std::chrono::milliseconds timeout) override {
    const std::string hex =
        peer_.Command("receive " + std::to_string(want) + " " + std::to_string(timeout.count()));
    return support::HexDecode(hex).value_or(support::Bytes{});
  }
  bool WaitInputQueue(std::size_t count, std::chrono::milliseconds timeout) override {
    try {
      peer_.Command("queue " + std::to_string(count) + " " + std::to_string(timeout.count()));
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }
  void Unplug() override { peer_.Command("unplug"); }
  void Plug() override { peer_.Command("plug"); }

 private:
  const std::string com_;
  PeerConnection peer_;
};

}  // namespace

std::unique_ptr<FarEnd> MakeFarEnd(std::string& why) {
  const char* com = std::getenv("QUORL_TEST_PEER_COM");
  const char* tcp = std::getenv("QUORL_TEST_PEER_TCP");
  if (com == nullptr || *com == '\0' || tcp == nullptr || *tcp == '\0') {
    why = "QUORL_TEST_PEER_COM and QUORL_TEST_PEER_TCP name no far end for a port";
    return nullptr;
  }
  return std::make_unique<PeerFarEnd>(com, static_cast<unsigned short>(std::atoi(tcp)));
}

// Windows programs keep no lock files: the device's exclusive use is all.
serialport::OpenResult OpenAsProgramWithoutLockFiles(const serialport::PortConfig& config) {
  return serialport::openPortStream(config);
}

}  // namespace port_test
