// The far end of a port for the contract suite of the Windows build under
// Wine: a pseudo-terminal behind the link that Wine maps a COM port to, and
// the hand that pulls it out and plugs it in, on the suite's command.
//
//   port_peer LINK
//
// Writes the TCP port it listens on (on 127.0.0.1) as the first line on
// standard output, then serves one connection after the other until it is
// ended. Each connection gets a fresh device behind LINK, pulled out when the
// connection ends. Commands, one a line, each answered "ok" (with a value
// after a space) or "err" and a reason:
//   send HEX           bytes onto the line
//   receive N MS       up to N bytes the port wrote, within MS; ok HEX
//   queue N MS         wait until the port's input queue holds N bytes
//   unplug | plug      the device goes, or a new one comes
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "support/hex.h"
#include "tests/common/linked_pty.h"

namespace {

using std::chrono::milliseconds;

std::string Run(fixtures::LinkedPty& device, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "unplug") {
    device.Unplug();
    return "ok";
  }
  if (command == "plug") {
    device.Plug();
    return "ok";
  }
  fixtures::PtyPair* pty = device.Device();
  if (command == "send") {
    std::string hex;
    words >> hex;
    const auto bytes = support::HexDecode(hex);
    if (!bytes || pty == nullptr)
      return "err bad bytes or no device";
    pty->Write(*bytes);
    return "ok";
  }
  std::size_t count = 0;
  long long ms = 0;
  if (!(words >> count >> ms))
    return "err bad command: " + line;
  if (command == "receive") {
    if (pty == nullptr)
      return "err no device";
    return "ok " + support::HexEncode(pty->Read(count, milliseconds(ms)));
  }
  if (command == "queue")
    return device.WaitInputQueue(count, milliseconds(ms)) ? "ok" : "err timed out";
  return "err bad command: " + line;
}

// Serves one connection; its device goes with it.
void Serve(int connection, const std::filesystem::path& link) {
  fixtures::LinkedPty device(link);
  std::string pending;
  for (;;) {
    char buf[4096];
    const ssize_t n = ::read(connection, buf, sizeof buf);
    if (n <= 0)
      return;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string reply = Run(device, pending.substr(0, end)) + "\n";
      pending.erase(0, end + 1);
      if (::write(connection, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
        return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: port_peer LINK\n");
    return 2;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("port_peer: listen");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
      continue;
    Serve(connection, argv[1]);
    ::close(connection);
  }
}
